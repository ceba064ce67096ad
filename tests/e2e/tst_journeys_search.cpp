// The search of the PDFs below the folder by their text, with real input
// under Xvfb and openbox, in both views: Ctrl+Shift+F, a query typed, the matches listed in
// the file list's place; Enter shows the first, Down and Enter the second
// with its hit marked;
// Escape gives the folder's list back and stepping goes on there.  Each
// document is a solid colour with its text in a strip along the top, so the
// one shown is told by its pixels.
#include "Journey.h"
#include "SolidPdf.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QTest>

using namespace Desktop;

namespace {

// Pixels of the viewer tinted as a find's highlight is (the built-in view's
// orange, pdf.js's green) and as no document of the journey is: the hits of
// the query are marked on the page.
int highlightPixels(const QImage &screen, const QRect &area)
{
    int n = 0;
    const QRect r = area.intersected(screen.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QColor c = screen.pixelColor(x, y);
            const bool green = c.green() > c.red() + 15 && c.green() > c.blue() + 15;
            const bool orange = c.red() > c.green() + 30 && c.green() > c.blue() + 30;
            n += green || orange;
        }
    return n;
}

} // namespace

class TestJourneysSearch : public JourneyTest
{
    Q_OBJECT

private slots:
    // In the built-in view and in the web view ("-b"), whose find is pdf.js's.
    void typeQueryOpenSecondMatch_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("built-in view") << QStringList{};
        QTest::newRow("web view") << QStringList{QStringLiteral("-b")};
    }
    void typeQueryOpenSecondMatch()
    {
        QFETCH(QStringList, args);
        auto rig = newRig();
        QVERIFY(rig);
        // Two files say "orchard", one in a sub-folder (listed after the folder's
        // own, by path); one says something else.
        const QList<std::tuple<QString, QColor, QString>> docs = {
            {QStringLiteral("first.pdf"), kRed, QStringLiteral("Orchard report, first copy")},
            {QStringLiteral("plain.pdf"), kGreen, QStringLiteral("Nothing to see")},
            {QStringLiteral("more/second.pdf"), kBlue, QStringLiteral("the orchard again")},
        };
        for (const auto &[name, colour, text] : docs) {
            QDir().mkpath(QFileInfo(rig->doc(name)).path());
            QVERIFY(SolidPdf::writeSolidText(rig->doc(name), colour, text));
        }
        {
            QSettings settings(rig->settingsPath(), QSettings::IniFormat);
            settings.setValue(QStringLiteral("Folder"), rig->docs);
        }
        QVERIFY(launch(*rig, args));
        QVERIFY2(waitText(*rig, QStringLiteral("plain.pdf")), "the folder's list is not shown");

        key(QStringLiteral("ctrl+shift+f"));
        type(QStringLiteral("orchard"));
        // The match in the sub-folder shows only among the results.
        QVERIFY2(waitText(*rig, QStringLiteral("second.pdf")), qPrintable(saveScreen(QStringLiteral("results"))));
        QVERIFY2(!shownInLeftPane(*rig, QStringLiteral("plain.pdf")), "the folder's list is still shown");

        key(QStringLiteral("Return"));
        QVERIFY2(waitShown(*rig, kRed), qPrintable(saveScreen(QStringLiteral("first"))));
        key(QStringLiteral("Down"));
        key(QStringLiteral("Return"));
        QVERIFY2(waitShown(*rig, kBlue), qPrintable(saveScreen(QStringLiteral("second"))));
        // Its "orchard" is marked by the viewer's own find.
        const QDeadlineTimer marked(kShowMs);
        while (highlightPixels(grabScreen(), viewer(*rig)) < 20 && !marked.hasExpired())
            QTest::qWait(100);
        QVERIFY2(highlightPixels(grabScreen(), viewer(*rig)) >= 20, qPrintable(saveScreen(QStringLiteral("marked"))));

        // Escape: the folder's list again, and the keyboard steps it.
        key(QStringLiteral("Escape"));
        QVERIFY2(waitText(*rig, QStringLiteral("plain.pdf")), qPrintable(saveScreen(QStringLiteral("escape"))));
        key(QStringLiteral("Home"));
        key(QStringLiteral("Return"));
        QVERIFY2(waitShown(*rig, kRed), qPrintable(saveScreen(QStringLiteral("list"))));
        QVERIFY(step(*rig, kGreen));
        QVERIFY(closeByWindowManager(*rig));
    }
};

QTEST_MAIN(TestJourneysSearch)
#include "tst_journeys_search.moc"
