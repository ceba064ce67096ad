// The main window with the web-browser back-end ("-b"): documents opened
// through the session and shown in the browser, the View menu acting on the
// shown document, errors of a page without the PDF control, focus keeping
// and release.
#include "app/MainWindow.h"
#include "app/Session.h"
#include "viewer/TAcroPDF.h"
#include "browse/FileListView.h"
#include "browse/ThumbnailListView.h"
#include "browse/ThumbnailProvider.h"
#include "app/ProgramServices.h"
#include "viewer/isolated/PdfEngines.h"
#include "viewer/isolated/RenderHelper.h"
#include "viewer/PdfMessagePanel.h"
#include "viewer/web/TWebBrowser.h"
#include "viewer/web/TWebDocument.h"
#include "viewer/web/WebBackEndModule.h"
#include "viewer/web/WebBrowserProcess.h"
#include "viewer/web/WebPdfScheme.h"
#include "viewer/web/WebToolbar.h"

#include "WebTestSupport.h"
#include "support/MainWindowFixture.h"
#include "support/ModalHelper.h"
#include "support/PdfFixtures.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWebEnginePage>

#include <memory>

#include <unistd.h>

namespace {

constexpr int loadTimeoutMs = 60000;

using WebTest::js;
using WebTest::openDescriptors;
const QString probePages = WebTest::probeShown;
// scroll mode / spread mode / sidebar / scroll bars, as the page shows them
// (and a complaint when the viewer's own toolbar shows).
const QString probePageView = QStringLiteral(
    "(function(){ const a = PDFViewerApplication, c = document.getElementById('viewerContainer');"
    " return [getComputedStyle(document.getElementById('toolbarContainer')).display === 'none' ? '' : 'viewer-toolbar',"
    "  a.pdfViewer.scrollMode + '/' + a.pdfViewer.spreadMode,"
    "  a.pdfSidebar.isOpen ? 'sidebar' + a.pdfSidebar.active : 'nosidebar',"
    "  c.offsetWidth - c.clientWidth > 0 ? 'scrollbars' : 'noscrollbars'].join(' '); })()");

// toolbar (the browser's own, above the page) / scroll mode / spread mode /
// sidebar / scroll bars.
QString probeView(TWebBrowser &browser)
{
    const bool toolbar = browser.toolbar()->isVisibleTo(browser.widget());
    return (toolbar ? QStringLiteral("toolbar") : QStringLiteral("notoolbar")) + js(browser, probePageView).toString();
}

// The texts of the message boxes seen.
QStringList texts(const ModalAnswerer &modals)
{
    QStringList out;
    for (const ModalAnswerer::Seen &seen : modals.seen)
        out << seen.text;
    return out;
}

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

class TestWebMode : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void startsWithTheBrowser();
    void openedDocumentIsShownWithTheOptions();
    void menuCommandsChangeTheShownDocument_data();
    void menuCommandsChangeTheShownDocument();
    void optionsStayForTheNextDocument();
    void pageWithoutPdfKeepsTheOptionsForTheNextDocument();
    void focusReturnsToTheListUntilTheUserEnters();
    void shutdownReleasesTheDocument();
    void movingTheSelectionPreparesAndEnterShowsIt();
    void thumbnailsAreDrawnByTheConfinedHelper();

private:
    bool showOpened(const QString &path);
    TWebBrowser *browser() const { return dynamic_cast<TWebBrowser *>(m_form->viewer()); }
    QAction *action(const QString &name) const { return m_form->findChild<QAction *>(name); }

    MainWindowFixture m_main;
    TestDir &m_dir = m_main.dir();
    QString m_first;
    QString m_second;
    MainWindow *m_form = nullptr;
};

void TestWebMode::initTestCase()
{
    if (!WebPdfScheme::viewerAvailable())
        QSKIP("the pdf.js viewer (libjs-pdf) is not installed");
    QVERIFY(m_main.isValid());
    m_main.services().setWebBackEnd(&webBackEnd());
    m_first = m_dir.path(QStringLiteral("docs/first.pdf"));
    m_second = m_dir.path(QStringLiteral("docs/second.pdf"));
    m_dir.mkdir(QStringLiteral("docs"));
    QVERIFY(PdfFixtures::writeOutlinedPdf(m_first, 6));
    QVERIFY(PdfFixtures::writeOutlinedPdf(m_second, 4));
}

void TestWebMode::init()
{
    m_form = m_main.create({m_dir.path(QStringLiteral("docs")), QStringLiteral("-b")});
    QVERIFY(m_form);
    QVERIFY(browser());
    m_form->resize(1100, 800);
    QVERIFY(m_main.show());
}

void TestWebMode::cleanup()
{
    m_main.close();
    m_form = nullptr;
}

bool TestWebMode::showOpened(const QString &path)
{
    TWebBrowser *view = browser();
    QSignalSpy shown(view, &TWebBrowser::DocumentShown);
    m_form->session().openDocument(path);
    if (m_form->statusText(MainWindow::StatusPanel::Document) != path)
        return false;
    if (!QTest::qWaitFor([&] { return !shown.isEmpty(); }, loadTimeoutMs) || !shown.first().at(1).toBool())
        return false;
    return QTest::qWaitFor([&] { return js(*view, probePages).toInt() > 0; }, loadTimeoutMs);
}

void TestWebMode::startsWithTheBrowser()
{
    QCOMPARE(m_form->session().backEnd(), Session::BackEnd::Web);
    QVERIFY(m_form->statusText(MainWindow::StatusPanel::Version).endsWith(QLatin1String(" with WebBrowser")));
    QVERIFY(browser()->isVisible());
    QCOMPARE(dynamic_cast<TAcroPDF *>(m_form->viewer()), nullptr);
}

void TestWebMode::openedDocumentIsShownWithTheOptions()
{
    QVERIFY(showOpened(m_first));
    TWebBrowser &browser = *this->browser();
    QCOMPARE(js(browser, probePages).toInt(), 6);
    QCOMPARE(browser.Document()->src(), m_first);
    // The defaults of the View menu: no toolbar, "DontCare", "none", scroll bars.
    QTRY_COMPARE_WITH_TIMEOUT(probeView(browser),
                              QStringLiteral("notoolbar 0/0 nosidebar scrollbars"), 10000);
    // Showing it leaves the keyboard with the list.
    QTRY_VERIFY(m_form->fileList()->hasFocus());
}

void TestWebMode::menuCommandsChangeTheShownDocument_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("view");
    QTest::newRow("ツールバー") << "toolbarAction" << "toolbar 0/0 nosidebar scrollbars";
    QTest::newRow("1ページモード") << "singlePageLayoutAction" << "notoolbar 3/0 nosidebar scrollbars";
    QTest::newRow("1コラムの連続表示モード") << "oneColumnLayoutAction" << "notoolbar 0/0 nosidebar scrollbars";
    QTest::newRow("左の最初のページと共に2コラム") << "twoColumnLeftLayoutAction" << "notoolbar 0/1 nosidebar scrollbars";
    QTest::newRow("右の最初のページと共に2コラム") << "twoColumnRightLayoutAction" << "notoolbar 0/2 nosidebar scrollbars";
    QTest::newRow("しおり") << "bookmarksPageModeAction" << "notoolbar 0/0 sidebar2 scrollbars";
    QTest::newRow("ページのサムネール") << "thumbnailsPageModeAction" << "notoolbar 0/0 sidebar1 scrollbars";
    QTest::newRow("スクロールバー") << "scrollbarsAction" << "notoolbar 0/0 nosidebar noscrollbars";
}

void TestWebMode::menuCommandsChangeTheShownDocument()
{
    QFETCH(QString, item);
    QFETCH(QString, view);
    QVERIFY(showOpened(m_first));
    TWebBrowser &browser = *this->browser();
    QTRY_COMPARE_WITH_TIMEOUT(probeView(browser),
                              QStringLiteral("notoolbar 0/0 nosidebar scrollbars"), 10000);
    QAction *action = this->action(item);
    QVERIFY(action);
    ModalAnswerer modals;
    action->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(probeView(browser), view, 10000);
    QVERIFY(action->isChecked() || item == QLatin1String("scrollbarsAction"));
    QCOMPARE(texts(modals), QStringList());
}

void TestWebMode::optionsStayForTheNextDocument()
{
    QVERIFY(showOpened(m_first));
    action("toolbarAction")->trigger();
    action("twoColumnRightLayoutAction")->trigger();
    action("thumbnailsPageModeAction")->trigger();
    action("scrollbarsAction")->trigger();
    const QString chosen = QStringLiteral("toolbar 0/2 sidebar1 noscrollbars");
    QTRY_COMPARE_WITH_TIMEOUT(probeView(*browser()), chosen, 10000);

    QVERIFY(showOpened(m_second));
    QCOMPARE(js(*browser(), probePages).toInt(), 4);
    QTRY_COMPARE_WITH_TIMEOUT(probeView(*browser()), chosen, 10000);

    // "表示初期化" puts the defaults back on the shown document.
    action("resetDisplayAction")->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(probeView(*browser()),
                              QStringLiteral("notoolbar 0/0 nosidebar scrollbars"), 10000);
}

// A page that is no PDF has no options of its own: the menu's commands
// raise no error there, their check marks move, and the options reach the
// next PDF.  A file that is no PDF, opened from the list, is said not to be
// shown, as the built-in view says it, and the keyboard still goes back to
// the list after it, even once the user had entered the viewer.
void TestWebMode::pageWithoutPdfKeepsTheOptionsForTheNextDocument()
{
    TWebBrowser &browser = *this->browser();
    QSignalSpy complete(&browser, &TWebBrowser::DocumentComplete);
    browser.Navigate(QStringLiteral("about:blank"));
    QTRY_COMPARE_WITH_TIMEOUT(complete.size(), 1, loadTimeoutMs);
    ModalAnswerer modals;

    action("singlePageLayoutAction")->trigger();
    action("toolbarAction")->trigger();
    QVERIFY(action("singlePageLayoutAction")->isChecked());
    QVERIFY(!action("standardLayoutAction")->isChecked());
    QVERIFY(action("toolbarAction")->isChecked());
    QVERIFY(browser.toolbar()->isVisibleTo(browser.widget()));

    QWidget *surface = browser.focusProxy() ? browser.focusProxy() : &browser;
    // The user's entry, as the mouse gives it (the blank page takes no click).
    surface->setFocus(Qt::MouseFocusReason);
    QVERIFY(drainQueued());
    const QString text = m_dir.writeFile(QStringLiteral("docs/notes.txt"), "plain text\n");
    m_form->session().openDocument(text);
    QTRY_COMPARE_WITH_TIMEOUT(complete.size(), 2, loadTimeoutMs);
    QTRY_VERIFY(browser.showsMessage());
    QVERIFY(browser.messagePanel()->messageLabel()->text().startsWith(QStringLiteral("notes.txt を表示できません。")));
    QTRY_VERIFY(m_form->fileList()->hasFocus());

    QVERIFY(showOpened(m_first));
    QTRY_COMPARE_WITH_TIMEOUT(probeView(browser), QStringLiteral("toolbar 3/0 nosidebar scrollbars"), 10000);
    QCOMPARE(texts(modals), QStringList());
}

void TestWebMode::focusReturnsToTheListUntilTheUserEnters()
{
    QVERIFY(showOpened(m_first));
    TWebBrowser &browser = *this->browser();
    QTRY_VERIFY(m_form->fileList()->hasFocus());

    // The page taking the keyboard: it goes back to the list, as often as
    // the page takes it.
    QWidget *surface = browser.focusProxy() ? browser.focusProxy() : &browser;
    for (int i = 0; i < 2; ++i) {
        surface->setFocus(Qt::OtherFocusReason);
        QTRY_VERIFY(m_form->fileList()->hasFocus());
    }

    // The user's click into the browser: from then on the browser keeps the keyboard.
    QTest::mouseClick(surface, Qt::LeftButton, {}, surface->rect().center());
    QTRY_VERIFY(TWebBrowser::isDocumentSurface(QApplication::focusWidget()));
    QVERIFY(drainQueued());
    QVERIFY(TWebBrowser::isDocumentSurface(QApplication::focusWidget()));
    m_form->fileList()->setFocus(Qt::OtherFocusReason);
    surface->setFocus(Qt::OtherFocusReason);
    QVERIFY(drainQueued());
    QVERIFY(TWebBrowser::isDocumentSurface(QApplication::focusWidget()));

    // The next load gives the keyboard back to the list though the browser
    // holds it, and the rule holds again.
    QVERIFY(showOpened(m_second));
    QTRY_VERIFY(m_form->fileList()->hasFocus());
    surface = browser.focusProxy() ? browser.focusProxy() : &browser;
    surface->setFocus(Qt::OtherFocusReason);
    QTRY_VERIFY(m_form->fileList()->hasFocus());
}

void TestWebMode::shutdownReleasesTheDocument()
{
    QVERIFY(showOpened(m_first));
    QPointer<TWebBrowser> view = browser();
    QVERIFY(view->Document());
    // The window's shutdown lets go of the document before the browser goes.
    m_main.close();
    m_form = nullptr;
    QVERIFY(view.isNull());
    QTRY_COMPARE_WITH_TIMEOUT(openDescriptors(m_first), QStringList(), loadTimeoutMs);
}

void TestWebMode::movingTheSelectionPreparesAndEnterShowsIt()
{
    // The viewer page is up (a document was shown), and options were chosen.
    QVERIFY(showOpened(m_first));
    TWebBrowser &browser = *this->browser();
    action("twoColumnLeftLayoutAction")->trigger();
    action("bookmarksPageModeAction")->trigger();
    const QString chosen = QStringLiteral("notoolbar 0/1 sidebar2 scrollbars");
    QTRY_COMPARE_WITH_TIMEOUT(probeView(browser), chosen, 10000);

    QAbstractItemView *view = m_form->fileList()->currentView();
    QAbstractItemModel *model = view->model();
    QTRY_COMPARE(model->rowCount(), 2);
    auto rowOf = [&](const QString &path) {
        for (int row = 0; row < model->rowCount(); ++row) {
            if (model->index(row, 0).data().toString() == QFileInfo(path).fileName())
                return row;
        }
        return -1;
    };
    // Whether the page holds path prepared and ready to show.
    auto readyInPage = [&](const QString &path) {
        const QString file = WebPdfScheme::viewerFile(browser.preparedUrl(path));
        return !file.isEmpty()
            && js(browser, WebTest::probeReadyFiles).toString().split(QLatin1Char(' ')).contains(file);
    };
    // The selection rests on the second file: it is prepared.
    view->setCurrentIndex(model->index(rowOf(m_second), 0));
    QTRY_VERIFY_WITH_TIMEOUT(readyInPage(m_second), loadTimeoutMs);
    const QUrl secondUrl = browser.preparedUrl(m_second);
    QCOMPARE(browser.scheme()->documentPath(secondUrl), m_second);

    // The selection moves back to the first file: the second is dropped.
    view->setCurrentIndex(model->index(rowOf(m_first), 0));
    QCOMPARE(browser.preparedUrl(m_second), QUrl());
    QVERIFY(browser.scheme()->documentPath(secondUrl).isEmpty());

    // On the second again, Enter shows the prepared document with the chosen options.
    view->setCurrentIndex(model->index(rowOf(m_second), 0));
    QTRY_VERIFY_WITH_TIMEOUT(readyInPage(m_second), loadTimeoutMs);
    QVERIFY(showOpened(m_second));
    QCOMPARE(js(browser, probePages).toInt(), 4);
    QCOMPARE(js(browser, QStringLiteral("window.sheafline.status().prepared")).toBool(), true);
    QTRY_COMPARE_WITH_TIMEOUT(probeView(browser), chosen, 10000);
}

void TestWebMode::thumbnailsAreDrawnByTheConfinedHelper()
{
    // The web view parses its documents in the browser engine's own
    // renderer; the list's pictures of the same files must not be parsed in
    // this process either, but in the confined render helper, which nothing
    // else in this back-end starts.
    RenderHelper *helper = m_main.services().engines().helper();
    if (!helper)
        QSKIP("the render helper was not built");
    QCOMPARE(helper->pid(), pid_t(0));
    action("thumbnailsAction")->trigger();
    ThumbnailProvider *provider = m_form->fileList()->thumbnailView()->provider();
    QVERIFY(provider);
    QTRY_VERIFY_WITH_TIMEOUT(provider->isSettled(m_first) && provider->isSettled(m_second), loadTimeoutMs);
    QVERIFY(!provider->thumbnail(m_first).isNull());
    QVERIFY(!provider->thumbnail(m_second).isNull());
    QVERIFY(helper->pid() > 0);
}

int main(int argc, char **argv)
{
    prepareWebBrowserProcess();
    QApplication app(argc, argv);
    TestWebMode test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_webmode.moc"
