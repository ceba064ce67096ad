// Journeys through changes on disk and a world that stops answering, with
// real input in both views: the real program under Xvfb and a window
// manager, driven by XTest, checked by what the screen shows.  A change
// keeps the user's place; a silent update server and a share that hangs
// hold up nothing the user does.
#include "Journey.h"
#include "SlowShare.h"
#include "SolidPdf.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <memory>

using namespace Desktop;

class TestJourneysChanges : public JourneyTest
{
    Q_OBJECT

    // Starts the program with `args`, in the web view for the row's "web".
    bool launchIn(Rig &rig, QStringList args)
    {
        QFETCH(bool, web);
        if (web)
            args << QStringLiteral("-b");
        return launch(rig, args);
    }

    static void bothViews()
    {
        QTest::addColumn<bool>("web");
        QTest::newRow("built-in view") << false;
        QTest::newRow("web view") << true;
    }

    // The list's popup menu opened by the keyboard's menu key: true once it
    // shows; Escape closes it.
    bool popupMenuByKeyboard(Rig &rig)
    {
        key(QStringLiteral("Menu"));
        const bool shown = bool(waitText(rig, QStringLiteral("名前の変更"), false, frame(rig)));
        key(QStringLiteral("Escape"));
        return shown;
    }

private slots:
    // A PDF written beside the one the user reads shows up in the list
    // where it belongs; the selection stays, so Down and Enter show it.
    void fileAddedBesideTheSelectedOne_data() { bothViews(); }
    void fileAddedBesideTheSelectedOne()
    {
        auto rig = newRig({{QStringLiteral("sub/alpha.pdf"), kRed}, {QStringLiteral("sub/charlie.pdf"), kBlue},
                           {QStringLiteral("top.pdf"), kYellow}});
        QVERIFY(rig);
        QVERIFY(launchIn(*rig, {rig->doc(QStringLiteral("sub/alpha.pdf"))}));
        QVERIFY(waitShown(*rig, kRed));
        QVERIFY(waitText(*rig, QStringLiteral("charlie.pdf")));
        QVERIFY(SolidPdf::writeSolid(rig->doc(QStringLiteral("sub/bravo.pdf")), kGreen));
        QVERIFY(waitText(*rig, QStringLiteral("bravo.pdf")));
        // Still in sub/: the root's file is not listed.
        QVERIFY(!shownInLeftPane(*rig, QStringLiteral("top.pdf")));
        QVERIFY(step(*rig, kGreen));
        QVERIFY(step(*rig, kBlue));
    }

    // A change in a folder other than the listed one leaves the tree as the
    // user opened it and the list where it was.
    void changeElsewhereKeepsTheTreeOpen_data() { bothViews(); }
    void changeElsewhereKeepsTheTreeOpen()
    {
        auto rig = newRig({{QStringLiteral("one/inner/deep.pdf"), kBlue},
                           {QStringLiteral("two/alpha.pdf"), kRed},
                           {QStringLiteral("two/bravo.pdf"), kGreen}});
        QVERIFY(rig);
        // The stored root holds the file's folder: the tree shows the root.
        QSettings(rig->settingsPath(), QSettings::IniFormat).setValue(QStringLiteral("Folder"), rig->docs);
        QVERIFY(launchIn(*rig, {rig->doc(QStringLiteral("two/alpha.pdf"))}));
        QVERIFY(waitShown(*rig, kRed));
        // The user opens "one" in the tree.
        const auto one = waitText(*rig, QStringLiteral("one"));
        QVERIFY(one);
        doubleClick(*one);
        QVERIFY(waitText(*rig, QStringLiteral("inner")));
        // The list goes on with "two"'s files: back to it by the keyboard.
        const auto two = waitText(*rig, QStringLiteral("two"));
        QVERIFY(two);
        click(*two);
        key(QStringLiteral("Return"));
        QVERIFY(waitText(*rig, QStringLiteral("bravo.pdf")));
        moveMouse(QPoint(1, 1));

        // Elsewhere: a new file in "one", and a new folder at the root.
        QVERIFY(SolidPdf::writeSolid(rig->doc(QStringLiteral("one/late.pdf")), kYellow));
        QVERIFY(QDir().mkpath(rig->doc(QStringLiteral("three"))));
        QVERIFY(waitText(*rig, QStringLiteral("three")));
        QVERIFY(shownInLeftPane(*rig, QStringLiteral("inner")));
        QVERIFY(shownInLeftPane(*rig, QStringLiteral("bravo.pdf")));
        QVERIFY(!shownInLeftPane(*rig, QStringLiteral("late.pdf")));
        // The list still has the keyboard.
        click(*shownInLeftPane(*rig, QStringLiteral("alpha.pdf")));
        moveMouse(QPoint(1, 1));
        QVERIFY(step(*rig, kGreen));
    }

    // Started on a file, the program hears of a file added beside it.
    void startedWithAFileListsAFileAddedBesideIt_data() { bothViews(); }
    void startedWithAFileListsAFileAddedBesideIt()
    {
        auto rig = newRig({{QStringLiteral("sub/bravo.pdf"), kGreen}});
        QVERIFY(rig);
        // The stored root holds the file's folder: the tree keeps that root.
        QSettings(rig->settingsPath(), QSettings::IniFormat).setValue(QStringLiteral("Folder"), rig->docs);
        QVERIFY(launchIn(*rig, {rig->doc(QStringLiteral("sub/bravo.pdf"))}));
        QVERIFY(waitShown(*rig, kGreen));
        QVERIFY(SolidPdf::writeSolid(rig->doc(QStringLiteral("sub/charlie.pdf")), kBlue));
        QVERIFY(waitText(*rig, QStringLiteral("charlie.pdf")));
        QVERIFY(step(*rig, kBlue));
    }

    // An update server that takes the connection and never answers: the
    // window is there and answers while the check waits.
    void silentUpdateServerHoldsUpNothing_data() { bothViews(); }
    void silentUpdateServerHoldsUpNothing()
    {
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        QList<QTcpSocket *> held; // accepted, never answered
        connect(&silent, &QTcpServer::newConnection, this, [&] {
            while (QTcpSocket *s = silent.nextPendingConnection())
                held << s;
        });
        auto rig = newRig({{QStringLiteral("alpha.pdf"), kRed}, {QStringLiteral("bravo.pdf"), kGreen}},
                          {{QStringLiteral("updatepath"), QStringLiteral("http://127.0.0.1:%1/").arg(silent.serverPort())}});
        QVERIFY(rig);
        QVERIFY(launchIn(*rig, {rig->doc(QStringLiteral("alpha.pdf"))}));
        QVERIFY(waitShown(*rig, kRed));
        // The check has asked and waits for its answer ...
        QTRY_VERIFY_WITH_TIMEOUT(!held.isEmpty(), kShowMs);
        // ... while the user goes on.
        QVERIFY(step(*rig, kGreen));
        QVERIFY(popupMenuByKeyboard(*rig));
        QCOMPARE(held.first()->state(), QAbstractSocket::ConnectedState);
    }

    // The share of the shown document stops answering: Down, Enter and a
    // menu by keyboard still answer; what waits on the share shows as
    // pending and comes once the share answers again.
    void hungShareKeepsTheWindowAnswering_data() { bothViews(); }
    void hungShareKeepsTheWindowAnswering()
    {
        SlowShare share(0);
        REQUIRE_SHARE(share);
        QVERIFY(QDir().mkpath(share.backing() + QStringLiteral("/docs")));
        for (const auto &[name, colour] : {std::pair(QStringLiteral("alpha.pdf"), kRed),
                                          std::pair(QStringLiteral("bravo.pdf"), kGreen),
                                          std::pair(QStringLiteral("charlie.pdf"), kBlue)})
            QVERIFY(SolidPdf::writeSolid(share.backing() + QStringLiteral("/docs/") + name, colour));
        const QString docs = share.mountPoint() + QStringLiteral("/docs");
        auto rig = newRig({}, {{QStringLiteral("Folder"), docs}});
        QVERIFY(rig);
        QVERIFY(launchIn(*rig, {docs + QStringLiteral("/alpha.pdf")}));
        QVERIFY(waitShown(*rig, kRed));
        QVERIFY(waitText(*rig, QStringLiteral("charlie.pdf")));

        share.hang(QStringLiteral("docs"));
        // The list moves, Enter is taken, the menu opens and closes.
        key(QStringLiteral("Down"));
        QVERIFY(waitText(*rig, QStringLiteral("bravo.pdf"), true));
        key(QStringLiteral("Return"));
        QVERIFY(popupMenuByKeyboard(*rig));
        key(QStringLiteral("Down"));
        QVERIFY(waitText(*rig, QStringLiteral("charlie.pdf"), true));

        share.unhang();
        key(QStringLiteral("Return"));
        QVERIFY(waitShown(*rig, kBlue));
    }
};

QTEST_MAIN(TestJourneysChanges)
#include "tst_journeys_changes.moc"
