// The view control inside the main window, end to end: created at start-up
// with the help document shown, documents opened through the session with
// the View menu's options applied and kept, the display reset, the keyboard
// given back to the list from the real document surface until the user
// enters the viewer, preparation as the list selection moves, and the file
// let go of at shutdown.
#include "app/MainWindow.h"
#include "app/Session.h"
#include "browse/FileListView.h"
#include "viewer/PdfPageView.h"
#include "viewer/TAcroPDF.h"

#include "ViewerFixtures.h"
#include "support/MainWindowFixture.h"
#include "support/PdfFixtures.h"
#include "support/QueuedSpy.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QStackedWidget>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>
#include <QtTest>

namespace {

// Runs the event loop until everything queued so far (and what that queues
// in turn) has been handled: a focus change the window would undo is undone
// by then.
bool drainQueued()
{
    for (int round = 0; round < 3; ++round) {
        bool reached = false;
        QMetaObject::invokeMethod(qApp, [&reached] { reached = true; }, Qt::QueuedConnection);
        if (!QTest::qWaitFor([&reached] { return reached; }, 5000))
            return false;
    }
    return true;
}

} // namespace

class TestViewerWindow : public QObject
{
    Q_OBJECT
    MainWindowFixture m_main;
    MainWindow *m_form = nullptr;

    QWidget *listFocus() const { return m_form->fileList()->currentView(); }
    TAcroPDF *acro() const { return dynamic_cast<TAcroPDF *>(m_form->viewer()); }
    QAction *action(const char *name) const { return m_form->findChild<QAction *>(QString::fromLatin1(name)); }
    void open(const QString &relative) { m_form->session().openDocument(m_main.dir().path(relative)); }

private slots:
    void initTestCase()
    {
        QVERIFY(QFile::exists(QCoreApplication::applicationDirPath() + "/Readme.pdf"));
        QVERIFY(PdfFixtures::writeSimplePdf(m_main.dir().path("docs/a.pdf"), 3));
        QVERIFY(PdfFixtures::writeOutlinedPdf(m_main.dir().path("docs/b.pdf"), 4));
        QVERIFY(PdfFixtures::writeSimplePdf(m_main.dir().path("docs/c.pdf"), 2));
    }

    void init()
    {
        m_form = m_main.open({m_main.dir().path("docs")});
        QVERIFY(m_form);
        QVERIFY(acro());
    }

    void cleanup()
    {
        m_main.close();
        m_form = nullptr;
    }

    void startupShowsHelpInTheViewControl()
    {
        TAcroPDF *view = acro();
        QVERIFY(view->isVisible());
        QWidget *area = m_form->findChild<QWidget *>("viewerArea");
        QVERIFY(area);
        QVERIFY(area->isAncestorOf(view));
        QCOMPARE(view->src(), QCoreApplication::applicationDirPath() + "/Readme.pdf");
        QTRY_VERIFY(view->pageView()->document().pageCount() >= 1);
        // The help leaves the current document alone.
        QVERIFY(m_form->statusText(MainWindow::StatusPanel::Document).isEmpty());
        QVERIFY(m_form->session().currentDocument().isEmpty());
        QTRY_VERIFY(listFocus()->hasFocus());
    }

    void optionsReachTheControlShownOrNot()
    {
        // Start-up shows the help document before the window is visible.
        m_form = m_main.create({m_main.dir().path("docs")});
        QVERIFY(!m_form->isVisible());
        TAcroPDF *view = acro();
        QCOMPARE(view->src(), QCoreApplication::applicationDirPath() + "/Readme.pdf");
        action("oneColumnLayoutAction")->trigger();
        action("toolbarAction")->trigger();
        QCOMPARE(view->pageView()->layoutMode(), PageLayout::Mode::OneColumn);
        QVERIFY(view->toolbar()->isVisibleTo(view));
        QVERIFY(action("oneColumnLayoutAction")->isChecked() && !action("standardLayoutAction")->isChecked());
        QVERIFY(action("toolbarAction")->isChecked());
        // Hidden by itself, the control takes them all the same.
        view->hide();
        action("twoColumnRightLayoutAction")->trigger();
        action("toolbarAction")->trigger();
        QVERIFY(action("twoColumnRightLayoutAction")->isChecked() && !action("oneColumnLayoutAction")->isChecked());
        QVERIFY(!action("toolbarAction")->isChecked());
        QCOMPARE(view->pageView()->layoutMode(), PageLayout::Mode::TwoColumnRight);
        QVERIFY(!view->toolbar()->isVisibleTo(view));
    }

    void optionsApplyAndStayForTheNextDocument()
    {
        TAcroPDF *view = acro();
        open("docs/a.pdf");
        QCOMPARE(view->src(), m_main.dir().path("docs/a.pdf"));
        QCOMPARE(m_form->statusText(MainWindow::StatusPanel::Document), m_main.dir().path("docs/a.pdf"));
        QTRY_COMPARE(view->pageView()->document().pageCount(), 3);
        QTRY_VERIFY(listFocus()->hasFocus()); // a load never keeps the keyboard

        action("twoColumnLeftLayoutAction")->trigger();
        action("toolbarAction")->trigger();
        action("bookmarksPageModeAction")->trigger();
        action("scrollbarsAction")->trigger();
        QVERIFY(action("twoColumnLeftLayoutAction")->isChecked() && !action("standardLayoutAction")->isChecked());
        QVERIFY(action("toolbarAction")->isChecked());
        QVERIFY(action("bookmarksPageModeAction")->isChecked() && !action("documentOnlyPageModeAction")->isChecked());
        QVERIFY(!action("scrollbarsAction")->isChecked());
        auto applied = [&] {
            QCOMPARE(view->pageView()->layoutMode(), PageLayout::Mode::TwoColumnLeft);
            QVERIFY(view->toolbar()->isVisible());
            QVERIFY(view->sidePane()->isVisible());
            QCOMPARE(view->pageMode(), PageMode::Bookmarks);
            QVERIFY(!view->pageView()->scrollBarsShown());
        };
        applied();
        open("docs/b.pdf");
        QTRY_COMPARE(view->pageView()->document().pageCount(), 4);
        applied();
        QTRY_COMPARE(view->outlineTree()->topLevelItemCount(), 4);

        // A missing file changes nothing shown, but the keyboard still goes
        // back to the list after it, though the user had entered the viewer.
        QTest::mouseClick(view->pageView()->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
        QTRY_VERIFY(view->documentSurface()->hasFocus());
        open("docs/missing.pdf");
        QCOMPARE(view->src(), m_main.dir().path("docs/b.pdf"));
        QTRY_VERIFY(listFocus()->hasFocus());

        // The reset: defaults applied to the document still shown.
        m_form->resize(1100, 800);
        action("resetDisplayAction")->trigger();
        QVERIFY(!action("toolbarAction")->isChecked() && action("standardLayoutAction")->isChecked()
                && action("documentOnlyPageModeAction")->isChecked() && action("scrollbarsAction")->isChecked());
        QCOMPARE(view->pageView()->layoutMode(), PageLayout::Mode::DontCare);
        QVERIFY(!view->toolbar()->isVisible());
        QVERIFY(!view->sidePane()->isVisible());
        QVERIFY(view->pageView()->scrollBarsShown());
        QCOMPARE(m_form->size(), QSize(800, 640));
        QCOMPARE(m_form->folderTree()->height(), 240);
        QWidget *leftPanel = m_form->findChild<QWidget *>("leftPanel");
        QVERIFY(leftPanel);
        QCOMPARE(leftPanel->width(), 270);
    }

    void focusRuleWithTheDocumentSurface()
    {
        TAcroPDF *view = acro();
        open("docs/a.pdf");
        QTRY_COMPARE(view->pageView()->document().pageCount(), 3);
        // The renderer takes the keyboard by itself: it goes back to the
        // list, as often as the renderer takes it.
        for (int i = 0; i < 2; ++i) {
            view->documentSurface()->setFocus(Qt::OtherFocusReason);
            QTRY_VERIFY(listFocus()->hasFocus());
        }
        // The user clicks into the document: from then on the view keeps the keyboard.
        QTest::mouseClick(view->pageView()->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
        QTRY_VERIFY(view->documentSurface()->hasFocus());
        QVERIFY(drainQueued());
        QVERIFY(view->documentSurface()->hasFocus());
        listFocus()->setFocus(Qt::OtherFocusReason);
        view->documentSurface()->setFocus(Qt::OtherFocusReason);
        QVERIFY(drainQueued());
        QVERIFY(view->documentSurface()->hasFocus());
        // The next load (the help, from the menu) gives the keyboard back to
        // the list though the viewer holds it, and the rule holds again.
        action("helpAction")->trigger();
        QTRY_VERIFY(listFocus()->hasFocus());
        open("docs/c.pdf");
        QTRY_COMPARE(view->pageView()->document().pageCount(), 2);
        view->documentSurface()->setFocus(Qt::OtherFocusReason);
        QTRY_VERIFY(listFocus()->hasFocus());
    }

    void movingTheSelectionPreparesFiles()
    {
        TAcroPDF *view = acro();
        QAbstractItemView *list = m_form->fileList()->currentView();
        QAbstractItemModel *model = list->model();
        QCOMPARE(m_form->session().currentFolder(), m_main.dir().path("docs") + "/");
        // The list fills itself from the root folder given on the command line.
        QTRY_COMPARE(model->rowCount(), 3);
        // Start from a control with nothing prepared: what the start-up's fill
        // prepared may be done before the spy exists, and is not announced again.
        view->close();
        // Sent from the render service's worker thread.
        QueuedSpy prepared(view->renderService(), &PdfRenderService::prepared);
        int rowB = -1;
        for (int r = 0; r < model->rowCount(); ++r)
            if (model->index(r, 0).data().toString() == "b.pdf")
                rowB = r;
        QVERIFY(rowB >= 0);
        list->setCurrentIndex(model->index(rowB, 0));
        QTRY_VERIFY_WITH_TIMEOUT(std::any_of(prepared.begin(), prepared.end(),
                                             [&](const QList<QVariant> &a) {
                                                 return a.at(0).toString() == m_main.dir().path("docs/b.pdf");
                                             }),
                                 15000);
        // Enter on it: shown from the prepared document, no second open.
        QSignalSpy opened(view->renderService(), &PdfRenderService::opened);
        QTest::keyClick(list, Qt::Key_Return);
        QCOMPARE(view->src(), m_main.dir().path("docs/b.pdf"));
        QCOMPARE(view->pageView()->document().pageCount(), 4);
        QCOMPARE(opened.size(), 0);
    }

    void shutdownLetsGoOfTheFile()
    {
        open("docs/c.pdf");
        QTRY_COMPARE(acro()->pageView()->document().pageCount(), 2);
        QVERIFY(ViewerFixtures::openDescriptorsFor(m_main.dir().path("docs/c.pdf")) >= 1);
        m_main.close();
        m_form = nullptr;
        QCOMPARE(ViewerFixtures::openDescriptorsFor(m_main.dir().path("docs/c.pdf")), 0);
    }
};

QTEST_MAIN(TestViewerWindow)
#include "tst_viewerwindow.moc"
