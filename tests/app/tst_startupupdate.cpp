// The main window's start-up and its update check: the window is made and
// shown without waiting for the update server, and what the check has to
// tell comes over the shown window.  The fixture's services with the
// program's updater, trusting a key made for this run, against a server on
// 127.0.0.1.
#include "support/MainWindowFixture.h"
#include "support/ModalHelper.h"
#include "update/TestHttpServer.h"

#include "app/ProgramServices.h"
#include "app/SysUpdate.h"
#include "app/MainWindow.h"
#include "update/PackageSignature.h"
#include "update/UpdateJob.h"

#include <QDir>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryFile>
#include <QTest>
#include <QTimer>
#include <QWindow>

namespace {

const PackageSignature::KeyPair &key()
{
    static const PackageSignature::KeyPair pair = PackageSignature::makeKeyPair();
    return pair;
}

QByteArray signatureOf(const QString &name, const QByteArray &bytes)
{
    QTemporaryFile file;
    if (!file.open() || file.write(bytes) != bytes.size() || !file.flush())
        return QByteArray();
    return PackageSignature::sign(file.fileName(), name, key().secretKey).value_or(QByteArray());
}

} // namespace

class tst_StartupUpdate : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void windowDoesNotWaitForTheCheck_data();
    void windowDoesNotWaitForTheCheck();

private:
    QByteArray serverPath(const QString &name)
    {
        return "/soft/" + m_main.services().programPaths().ExeFile.toUtf8() + "/" + name.toUtf8();
    }

    // Set up before the first QSettings, so the store below is the sandbox's.
    MainWindowFixture m_main;
    std::unique_ptr<TestHttpServer> m_server;
    StoreUpdateSettings m_updateSettings{m_main.store()};
    std::unique_ptr<NetworkUpdater> m_updater;
};

void tst_StartupUpdate::initTestCase()
{
    QVERIFY(m_main.isValid());
}

void tst_StartupUpdate::init()
{
    m_server = std::make_unique<TestHttpServer>();
    QVERIFY(m_server->listen());
    m_main.settings().clear();
    QSettings s(m_main.settings().confPath(), QSettings::IniFormat);
    s.setValue("updatepath", m_server->baseUrl() + "/soft/");
    s.sync();
    // The program's own limits: a silent server holds a check for 4 s.
    m_updater = std::make_unique<NetworkUpdater>(m_updateSettings, UpdateTrust{key().publicKey, QVersionNumber(0, 9)});
    m_main.setUpdater(m_updater.get());
}

void tst_StartupUpdate::cleanup()
{
    m_main.close();
    m_main.setUpdater(&m_main.offlineUpdater());
    QDir(m_main.services().programPaths().RunPath).removeRecursively();
}

void tst_StartupUpdate::windowDoesNotWaitForTheCheck_data()
{
    QTest::addColumn<bool>("silent"); // else a newer signed release is served
    QTest::addColumn<QString>("notice");
    QTest::newRow("server accepts and never answers") << true << QString();
    QTest::newRow("newer release") << false << QStringLiteral("製品版の最新バージョンが利用可能です");
}

void tst_StartupUpdate::windowDoesNotWaitForTheCheck()
{
    QFETCH(bool, silent);
    QFETCH(QString, notice);
    if (silent) {
        m_server->setRoute(serverPath("lastupdate"), TestHttpServer::Route{{}, 200, TestHttpServer::Mode::Silent});
    } else {
        const QByteArray bytes = "release 1";
        m_server->setRoute(serverPath("lastupdate"), "pkg-1.tar\r\n");
        m_server->setRoute(serverPath("pkg-1.tar"), bytes);
        m_server->setRoute(serverPath("pkg-1.tar.sig"), signatureOf("pkg-1.tar", bytes));
    }
    // Each box: what it said, and whether it came over the shown window.
    QPointer<MainWindow> form;
    bool overShownWindow = false;
    ModalAnswerer answerer([&](QWidget *modal) {
        overShownWindow = form && modal->parentWidget() == form && form->isVisible() && form->windowHandle()
                       && form->windowHandle()->isExposed();
        if (auto *box = qobject_cast<QMessageBox *>(modal))
            box->accept();
    });

    form = m_main.create({m_main.dir().path()});
    QVERIFY(form);
    // As the program starts: the check is asked for, and nothing is asked
    // of the server before the window shows.
    form->checkForUpdateAtStart();
    QCoreApplication::processEvents();
    QCOMPARE(m_server->connectionCount(), 0);
    QVERIFY(!form->updates().RunningCheck());
    QSignalSpy checked(&form->updates(), &TSysUpdateModule::UpdateChecked);
    QVERIFY(m_main.show());

    if (silent) {
        // Shown and active while the server holds the check.
        QTRY_COMPARE(m_server->requests().size(), 1);
        QVERIFY(form->updates().RunningCheck());
        QCOMPARE(checked.size(), 0);
        // The window keeps answering until the check gives up.
        QElapsedTimer clock;
        clock.start();
        qint64 worstLateMs = 0;
        QTimer tick;
        tick.setTimerType(Qt::PreciseTimer);
        connect(&tick, &QTimer::timeout, this, [&] { worstLateMs = qMax(worstLateMs, clock.restart() - 20); });
        tick.start(20);
        QVERIFY(checked.wait(10000));
        QVERIFY2(worstLateMs <= 100, QByteArray::number(worstLateMs));
        QVERIFY(!form->updates().LastCheck.reachedServer);
        QCOMPARE(form->updates().LastCheck.outcome, UpdateCheck::Outcome::NothingNew);
        QCoreApplication::processEvents();
        QCOMPARE(answerer.seen.size(), 0);
        return;
    }
    QTRY_COMPARE(answerer.seen.size(), 1);
    QCOMPARE(checked.size(), 1);
    QCOMPARE(answerer.seen[0].title, QStringLiteral("情報"));
    QCOMPARE(answerer.seen[0].text, notice);
    QVERIFY(overShownWindow);
    QCOMPARE(form->updates().LastCheck.outcome, UpdateCheck::Outcome::Ready);
}

QTEST_MAIN(tst_StartupUpdate)
#include "tst_startupupdate.moc"
