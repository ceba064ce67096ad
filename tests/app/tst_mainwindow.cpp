// The main window: menus, status bar, start-up and shutdown against a real
// settings file, layout saving and restoring.
#include "about/About.h"
#include "app/Fonts.h"
#include "app/SplitterBar.h"
#include "app/ProgramServices.h"
#include "app/MainWindow.h"
#include "app/Session.h"
#include "browse/FileListModel.h"
#include "browse/FileListView.h"
#include "viewer/TAcroPDF.h"
#include "viewer/web/TWebBrowser.h"
#include "viewer/web/WebBackEndModule.h"

#include "support/ModalHelper.h"
#include "support/MainWindowFixture.h"
#include "support/TestDir.h"

#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QContextMenuEvent>
#include <QPointer>
#include <QRawFont>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <sys/stat.h>

namespace {

template <typename T> T *part(const MainWindow *window, const char *name)
{
    return window->findChild<T *>(QString::fromLatin1(name));
}

QAction *action(const MainWindow *window, const char *name)
{
    return part<QAction>(window, name);
}

// The settings file's identity: QSettings replaces the file on each write.
ino_t fileIdentity(const QString &path)
{
    struct stat info = {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

} // namespace

class tst_MainWindow : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void menuTree_data();
    void menuTree();
    void menuOrder();
    void statusBar_data();
    void statusBar();
    void webViewUnavailableIsTold();
    void firstStartStoresDesignSizes();
    void secondStartRestoresSizes();
    void badStoredSizesStillOpen();
    void rootFolderArgumentNotStored();
    void brokenStoreIsToldOnceAndTheWindowWorks();
    void badValueIsToldAndRepaired();
    void storeLostWhileRunningIsToldOnce();
    void japaneseTextsHaveGlyphs();
    void columnLayout_data();
    void columnLayout();
    void resizeAndSplitterAreSaved();
    void layoutIsWrittenOnceItSettles();
    void splitterLimits_data();
    void splitterLimits();
    void maximizedSizeIsStored();
    void hugeStoredSizesKeepWindowSize();
    void contextMenuOpensOnList();
    void aboutBoxIsNewEachTime();
    void exitCommandCloses();
    void openFolderStartsAtTheRoot_data();
    void openFolderStartsAtTheRoot();
    void enterOnAFolderListsIt();

private:
    QString confPath() { return m_settings.confPath(); }
    QVariant stored(const QString &name) { return m_settings.stored(name); }
    // Every window here is made on the fixture's settings file and its
    // offline updater; the tests make and end them themselves.
    MainWindowFixture m_main;
    SettingsSandbox &m_settings = m_main.settings();
};

void tst_MainWindow::initTestCase()
{
    QVERIFY(m_settings.isValid());
    QApplication::setApplicationDisplayName("Sheafline");
    installFontSubstitutions();
    // The program's windows are made with the web view's module loaded
    // unless a case takes it away.
    m_main.services().setWebBackEnd(&webBackEnd());
}

void tst_MainWindow::init()
{
    m_settings.clear();
}

void tst_MainWindow::cleanup()
{
    m_main.close();
}


void tst_MainWindow::menuTree_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<bool>("checkable");
    QTest::addColumn<bool>("checked");

    auto row = [](const char *name, const char *caption, bool checkable = false, bool checked = false) {
        QTest::newRow(name) << QString(name) << QString::fromUtf8(caption) << checkable << checked;
    };
    row("openFolderAction", "開く");
    row("printAction", "印刷…");
    row("searchAction", "フォルダ内を検索");
    row("forgetIndexAction", "検索の索引を消去");
    row("quitAction", "終了");
    row("resetDisplayAction", "表示初期化");
    row("toolbarAction", "ツールバー", true, false);
    row("standardLayoutAction", "標準", true, true);
    row("singlePageLayoutAction", "1ページモード", true, false);
    row("oneColumnLayoutAction", "1コラムの連続表示モード", true, false);
    row("twoColumnLeftLayoutAction", "左の最初のページと共に2コラムの連続表示モード", true, false);
    row("twoColumnRightLayoutAction", "右の最初のページと共に2コラムの連続表示モード", true, false);
    row("documentOnlyPageModeAction", "PDFドキュメントのみ", true, true);
    row("bookmarksPageModeAction", "「しおり」とPDFドキュメント", true, false);
    row("thumbnailsPageModeAction", "「ページのサムネール」とPDFドキュメント", true, false);
    row("scrollbarsAction", "スクロールバー", true, true);
    row("helpAction", "ヘルプ");
    row("updateAction", "アップデート");
    row("aboutAction", "バージョン情報");
    row("smallIconsAction", "縮小");
    row("listAction", "一覧");
    row("largeIconsAction", "アイコン");
    row("thumbnailsAction", "サムネイル");
    row("renameAction", "名前の変更");
    row("openWithAction", "関連付けアプリで開く");
}

void tst_MainWindow::menuTree()
{
    QFETCH(QString, name);
    QFETCH(QString, caption);
    MainWindow *window = m_main.create();
    QAction *a = window->findChild<QAction *>(name);
    QVERIFY2(a, qPrintable(name));
    QCOMPARE(a->text(), caption);
    QTEST(a->isCheckable(), "checkable");
    QTEST(a->isChecked(), "checked");
    QVERIFY(a->isVisible());
    QVERIFY(a->isEnabled());
}

void tst_MainWindow::menuOrder()
{
    MainWindow *window = m_main.create();
    auto names = [](const QList<QAction *> &actions) {
        QStringList out;
        for (QAction *a : actions)
            out << (a->isSeparator() ? QStringLiteral("-") : a->menu() ? a->menu()->title() : a->objectName());
        return out;
    };
    auto menu = [window](const char *name) { return part<QMenu>(window, name); };
    QCOMPARE(names(window->menuBar()->actions()), (QStringList{"ファイル", "表示", "ヘルプ"}));
    QCOMPARE(names(menu("fileMenu")->actions()),
             (QStringList{"openFolderAction", "printAction", "-", "searchAction", "forgetIndexAction", "-", "quitAction"}));
    QCOMPARE(names(menu("viewMenu")->actions()),
             (QStringList{"resetDisplayAction", "-", "toolbarAction", "レイアウトモード", "表示モード", "scrollbarsAction"}));
    QCOMPARE(names(menu("layoutModeMenu")->actions()),
             (QStringList{"standardLayoutAction", "singlePageLayoutAction", "oneColumnLayoutAction",
                          "twoColumnLeftLayoutAction", "twoColumnRightLayoutAction"}));
    QCOMPARE(names(menu("pageModeMenu")->actions()),
             (QStringList{"documentOnlyPageModeAction", "bookmarksPageModeAction", "thumbnailsPageModeAction"}));
    QCOMPARE(names(menu("helpMenu")->actions()), (QStringList{"helpAction", "-", "updateAction", "-", "aboutAction"}));
    QCOMPARE(names(menu("fileListMenu")->actions()),
             (QStringList{"ソート", "-", "表示", "-", "renameAction", "-", "openWithAction"}));
    QCOMPARE(names(menu("viewStyleMenu")->actions()),
             (QStringList{"smallIconsAction", "listAction", "largeIconsAction", "thumbnailsAction"}));
    QStringList sort;
    for (QAction *a : menu("sortMenu")->actions())
        sort << (a->isSeparator() ? "-" : a->text());
    QCOMPARE(sort, (QStringList{"ファイル名", "サイズ", "日付", "-", "降順"}));
    // The list carries the popup menu.
    QCOMPARE(window->fileList()->contextMenuPolicy(), Qt::CustomContextMenu);
}

void tst_MainWindow::statusBar_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("webBackEnd"); // whether the program has the web view's module
    QTest::addColumn<QString>("version");
    QTest::addColumn<bool>("web");
    const QString version = QStringLiteral("Ver. " SHEAFLINE_EXPECTED_VERSION);
    QTest::newRow("built-in view") << QStringList() << true << version << false;
    QTest::newRow("web view, -b") << QStringList{"-b"} << true << version + " with WebBrowser" << true;
    QTest::newRow("web view, /B third") << QStringList{"x", "y", "/B"} << true << version + " with WebBrowser" << true;
    QTest::newRow("-b without the module: built-in") << QStringList{"-b"} << false << version << false;
    QTest::newRow("built-in without the module") << QStringList() << false << version << false;
}

void tst_MainWindow::statusBar()
{
    QFETCH(QStringList, args);
    QFETCH(bool, webBackEnd);
    QFETCH(bool, web);
    QVERIFY(m_settings.writeConf("[General]\nFolder=/srv/pdf\n"));
    if (webBackEnd)
        m_main.services().setWebBackEnd(&::webBackEnd());
    else
        m_main.services().setWebBackEnd(nullptr, QStringLiteral("Cannot load library /opt/x/sheafline-web.so"));
    ModalAnswerer ok;
    MainWindow *window = m_main.create(args);
    m_main.services().setWebBackEnd(&::webBackEnd());
    QTEST(window->statusText(MainWindow::StatusPanel::Version), "version");
    QCOMPARE(window->session().backEnd() == Session::BackEnd::Web, web);
    // The viewer of that back-end, made once.
    QCOMPARE(dynamic_cast<TWebBrowser *>(window->viewer()) != nullptr, web);
    QCOMPARE(dynamic_cast<TAcroPDF *>(window->viewer()) != nullptr, !web);
    // "x" names nothing: told once the window runs.
    QTRY_COMPARE(ok.seen.size(), args.contains("x") ? 1 : 0);
    QCOMPARE(window->statusText(MainWindow::StatusPanel::Document), QString());
    QCOMPARE(window->statusText(MainWindow::StatusPanel::Folder), QString("/srv/pdf/"));
    QCOMPARE(window->session().rootFolder(), QString("/srv/pdf/"));
    QCOMPARE(part<QLabel>(window, "versionPanel")->width(), 200);
    QCOMPARE(part<QLabel>(window, "documentPanel")->width(), 0);
    QCOMPARE(window->windowTitle(), QString("Sheafline"));
    QCOMPARE(window->font().family(), QString::fromUtf8("ＭＳ Ｐゴシック"));
    QCOMPARE(QFontInfo(window->font()).family(), QString("IPAPGothic"));
    QCOMPARE(window->font().pixelSize(), 12);
}

void tst_MainWindow::webViewUnavailableIsTold()
{
    const QString loadError = QStringLiteral("Cannot load library /opt/x/sheafline-web.so");
    MainWindow *window = m_main.create();
    ModalAnswerer ok;
    window->reportWebViewUnavailable(loadError);
    // Told from the event loop, never inside the caller.
    QCOMPARE(ok.seen.size(), 0);
    QTRY_COMPARE(ok.seen.size(), 1);
    QCOMPARE(ok.seen.first().icon, QMessageBox::Warning);
    QCOMPARE(ok.seen.first().title, QString("警告"));
    QCOMPARE(ok.seen.first().text,
             QString("Webブラウザ表示のモジュールを読み込めないため、内蔵のPDF表示で開きます\n") + loadError);
}

void tst_MainWindow::firstStartStoresDesignSizes()
{
    const int checks = m_main.offlineUpdater().checks;
    MainWindow *window = m_main.create();
    // The update check is asked for; it waits until the window shows.
    window->checkForUpdateAtStart();
    QCoreApplication::processEvents();
    QCOMPARE(m_main.offlineUpdater().checks, checks);
    // The designed client area lies below the menu bar.
    const int winHeight = 581 + window->menuBar()->sizeHint().height();
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    QCOMPARE(stored("Folder").toString(), documents);
    QCOMPARE(window->session().rootFolder(), documents + "/");
    QCOMPARE(stored("WinWidth").toInt(), 784);
    QCOMPARE(stored("WinHeight").toInt(), winHeight);
    QCOMPARE(stored("TreeHeight").toInt(), 240);
    QCOMPARE(stored("TreeWidth").toInt(), 273);
    FileListView *list = window->fileList();
    // The designed 60 and 85, or what the texts need in this font; the
    // name column takes the rest (105 where the designed widths hold).
    const int size = qMax(60, list->textWidthNeeded(1));
    const int date = qMax(85, list->textWidthNeeded(2));
    QCOMPARE(list->columnWidth(1), size);
    QCOMPARE(list->columnWidth(2), date);
    QCOMPARE(list->columnWidth(0), qMax(271 - size - date - 21, list->textWidthNeeded(0)));
    QCOMPARE(window->statusBar()->height(), 19);
    QCOMPARE(window->centralWidget()->height() + window->statusBar()->height(), 581);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    // Then it went to the fixture's updater, not the network.
    QTRY_COMPARE(m_main.offlineUpdater().checks, checks + 1);
    QCOMPARE(stored("updatepath").toString(), QString("http://sheafline.example/soft/"));
    QCOMPARE(window->size(), QSize(784, winHeight));
    QCOMPARE(window->height() - window->menuBar()->height(), 581);
    QCOMPARE(list->width(), 271);
    QCOMPARE(window->folderTree()->height(), 240);
    // The viewer fills the rest of the client area.
    QCOMPARE(part<QWidget>(window, "viewerArea")->size(), QSize(508, 562));
    QCOMPARE(part<SplitterBar>(window, "panelSplitter")->width(), 3);
    QCOMPARE(part<SplitterBar>(window, "treeSplitter")->height(), 3);
    // Closing stores the layout as it is.
    m_main.close();
    QCOMPARE(stored("WinWidth").toInt(), 784);
    QCOMPARE(stored("TreeHeight").toInt(), 240);
    QCOMPARE(stored("FileListWidth").toInt(), 271);
}

void tst_MainWindow::secondStartRestoresSizes()
{
    QVERIFY(m_settings.writeConf("[General]\nFolder=/srv/pdf/\nWinHeight=500\nWinWidth=900\nTreeHeight=150\n"
                                 "TreeWidth=320\nFileListWidth=42\n"));
    MainWindow *window = m_main.create();
    QCOMPARE(window->size(), QSize(900, 500));
    QCOMPARE(window->folderTree()->height(), 150);
    QCOMPARE(part<QWidget>(window, "leftPanel")->width(), 320);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QCOMPARE(window->size(), QSize(900, 500));
    QCOMPARE(window->folderTree()->height(), 150);
    QCOMPARE(part<QWidget>(window, "leftPanel")->width(), 320);
    // The list fills the panel: its own stored width does not last.
    FileListView *list = window->fileList();
    QCOMPARE(list->width(), 318);
    QCOMPARE(list->columnWidth(0),
             qMax(318 - list->columnWidth(1) - list->columnWidth(2) - 21, list->textWidthNeeded(0)));
    QTRY_COMPARE(stored("FileListWidth").toInt(), 318);
    QCOMPARE(stored("WinWidth").toInt(), 900);
    QCOMPARE(stored("TreeWidth").toInt(), 320);
}

void tst_MainWindow::badStoredSizesStillOpen()
{
    QVERIFY(m_settings.writeConf("[General]\nFolder=/gone/for/good/\nWinHeight=0\nWinWidth=-40\nTreeHeight=-5\nTreeWidth=0\n"
                                 "lastupdate=keep.zip\n"));
    ModalAnswerer ok;
    MainWindow *window = m_main.open();
    QVERIFY(window);
    QVERIFY(window->width() > 0 && window->height() > 0);
    QVERIFY(window->folderTree()->height() >= 0);
    QCOMPARE(window->statusText(MainWindow::StatusPanel::Folder), QString("/gone/for/good/"));
    m_main.close();
    QCOMPARE(ok.seen.size(), 0);
    QCOMPARE(stored("lastupdate").toString(), QString("keep.zip"));
    QCOMPARE(stored("Folder").toString(), QString("/gone/for/good/"));
}

void tst_MainWindow::rootFolderArgumentNotStored()
{
    TestDir dir;
    QVERIFY(m_settings.writeConf("[General]\nFolder=/srv/pdf/\n"));
    MainWindow *window = m_main.create({dir.path(), "-b"});
    QCOMPARE(window->session().backEnd(), Session::BackEnd::Web);
    QCOMPARE(window->session().rootFolder(), dir.path() + "/");
    QCOMPARE(window->statusText(MainWindow::StatusPanel::Folder), dir.path() + "/");
    QCOMPARE(stored("Folder").toString(), QString("/srv/pdf/"));
}

void tst_MainWindow::brokenStoreIsToldOnceAndTheWindowWorks()
{
    // Where the store's folder should be lies a file: nothing can be read.
    QVERIFY(QFile(QFileInfo(confPath()).path()).open(QIODevice::WriteOnly));
    ModalAnswerer ok;
    MainWindow *window = m_main.open();
    QVERIFY(window);
    QTRY_COMPARE(ok.seen.size(), 1);
    QCOMPARE(ok.seen.first().title, QString("Sheafline"));
    QCOMPARE(ok.seen.first().icon, QMessageBox::Critical);
    QVERIFY2(ok.seen.first().text.endsWith(QString("に失敗しました.")), qPrintable(ok.seen.first().text));
    // The rest works: the version, the Documents folder as this run's root, the menus.
    QCOMPARE(window->statusText(MainWindow::StatusPanel::Version), QString("Ver. " SHEAFLINE_EXPECTED_VERSION));
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    QCOMPARE(window->session().rootFolder(), documents + "/");
    QVERIFY(action(window, "openWithAction")->isVisible());
    window->resize(700, 500);
    m_main.close();
    // Closing cannot write either, and says nothing more.
    QCOMPARE(ok.seen.size(), 1);
}

void tst_MainWindow::badValueIsToldAndRepaired()
{
    QVERIFY(m_settings.writeConf("[General]\nFolder=/srv/pdf/\nWinHeight=tall\n"));
    ModalAnswerer ok;
    MainWindow *window = m_main.create();
    QTRY_COMPARE(ok.seen.size(), 1);
    QCOMPARE(ok.seen.first().text, QString("'WinHeight' のデータ型が不正です."));
    QCOMPARE(window->statusText(MainWindow::StatusPanel::Version), QString("Ver. " SHEAFLINE_EXPECTED_VERSION));
    QCOMPARE(window->statusText(MainWindow::StatusPanel::Folder), QString("/srv/pdf/"));
    const int height = window->height();
    m_main.close();
    // The size the window had is stored over the bad value.
    QCOMPARE(stored("WinHeight").toInt(), height);
    QCOMPARE(ok.seen.size(), 1);
}

void tst_MainWindow::storeLostWhileRunningIsToldOnce()
{
    ModalAnswerer ok;
    MainWindow *window = m_main.open();
    QVERIFY(window);
    QCOMPARE(ok.seen.size(), 0);
    // The store's folder goes away while the program runs.
    QVERIFY(QDir(QFileInfo(confPath()).path()).removeRecursively());
    QVERIFY(QFile(QFileInfo(confPath()).path()).open(QIODevice::WriteOnly));
    window->resize(700, 500);
    QTRY_COMPARE(ok.seen.size(), 1);
    QCOMPARE(ok.seen.first().text, QString("'WinHeight' の設定に失敗しました."));
    window->resize(720, 520);
    m_main.close();
    QTest::qWait(0);
    QCOMPARE(ok.seen.size(), 1);
}

void tst_MainWindow::japaneseTextsHaveGlyphs()
{
    MainWindow *window = m_main.create();
    const QRawFont raw = QRawFont::fromFont(window->font());
    QVERIFY(raw.isValid());
    QString texts = window->statusText(MainWindow::StatusPanel::Version);
    for (QAction *a : window->findChildren<QAction *>())
        texts += a->text();
    for (QMenu *m : window->findChildren<QMenu *>())
        texts += m->title();
    texts += "ファイル名サイズ日付";
    texts.remove('&');
    QVERIFY(texts.size() > 100);
    for (const QChar c : texts)
        QVERIFY2(raw.supportsCharacter(c), qPrintable(QString("no glyph for ") + c));
}

void tst_MainWindow::columnLayout_data()
{
    QTest::addColumn<int>("listWidth");
    QTest::newRow("designed 271") << 271;
    QTest::newRow("wide 500") << 500;
    QTest::newRow("exactly 166") << 166;
    QTest::newRow("narrower than 166") << 120;
}

void tst_MainWindow::columnLayout()
{
    QFETCH(int, listWidth);
    MainWindow *window = m_main.open();
    QVERIFY(window);
    part<QWidget>(window, "leftPanel")->setFixedWidth(listWidth + 2);
    FileListView *list = window->fileList();
    QTRY_COMPARE(list->width(), listWidth);
    // The list's own resize event laid out the columns: size and date as
    // designed or as wide as their texts need, the name column the rest,
    // never less than the names need.  The width is stored once it settles.
    const int size = qMax(60, list->textWidthNeeded(1));
    const int date = qMax(85, list->textWidthNeeded(2));
    QCOMPARE(list->columnWidth(1), size);
    QCOMPARE(list->columnWidth(2), date);
    QCOMPARE(list->columnWidth(0), qMax(qMax(0, listWidth - size - date - 21), list->textWidthNeeded(0)));
    QTRY_COMPARE(stored("FileListWidth").toInt(), listWidth);
}

void tst_MainWindow::resizeAndSplitterAreSaved()
{
    MainWindow *window = m_main.open();
    QVERIFY(window);
    window->resize(950, 700);
    QTRY_COMPARE(stored("WinWidth").toInt(), 950);
    QCOMPARE(stored("WinHeight").toInt(), 700);
    // Drag the splitters: stored once each drag has settled.
    auto *panelSplitter = part<SplitterBar>(window, "panelSplitter");
    const QPoint s1(1, 100);
    QTest::mousePress(panelSplitter, Qt::LeftButton, {}, s1);
    QTest::mouseMove(panelSplitter, s1 + QPoint(57, 0));
    QTest::mouseRelease(panelSplitter, Qt::LeftButton, {}, s1 + QPoint(57, 0));
    QCOMPARE(part<QWidget>(window, "leftPanel")->width(), 330);
    QTRY_COMPARE(stored("TreeWidth").toInt(), 330);
    auto *treeSplitter = part<SplitterBar>(window, "treeSplitter");
    const QPoint s2(50, 1);
    QTest::mousePress(treeSplitter, Qt::LeftButton, {}, s2);
    QTest::mouseMove(treeSplitter, s2 + QPoint(0, -90));
    QTest::mouseRelease(treeSplitter, Qt::LeftButton, {}, s2 + QPoint(0, -90));
    QCOMPARE(window->folderTree()->height(), 150);
    QTRY_COMPARE(stored("TreeHeight").toInt(), 150);
    QCOMPARE(stored("WinWidth").toInt(), 950);
}

void tst_MainWindow::layoutIsWrittenOnceItSettles()
{
    MainWindow *window = m_main.open();
    QVERIFY(window);
    window->resize(900, 650);
    QTRY_COMPARE(stored("WinWidth").toInt(), 900);
    const ino_t before = fileIdentity(confPath());
    QVERIFY(before != 0);
    // A drag of the window's edge: many resizes, each one handled.
    for (int width = 901; width <= 960; ++width) {
        window->resize(width, 650);
        QCoreApplication::processEvents();
    }
    // Nothing written while it goes on ...
    QCOMPARE(fileIdentity(confPath()), before);
    QCOMPARE(stored("WinWidth").toInt(), 900);
    // ... and the last size once it has rested.
    QTRY_COMPARE(stored("WinWidth").toInt(), 960);
    const ino_t after = fileIdentity(confPath());
    QVERIFY(after != before);
    // A size that is stored already costs no write.
    window->resize(960, 650);
    QTest::qWait(600);
    QCOMPARE(fileIdentity(confPath()), after);
}

void tst_MainWindow::splitterLimits_data()
{
    QTest::addColumn<bool>("vertical");
    QTest::addColumn<int>("delta");
    QTest::addColumn<int>("expected"); // -1: the far limit
    QTest::newRow("panel narrower than its minimum") << false << -1000 << 30;
    QTest::newRow("panel wider than the window") << false << 5000 << -1;
    QTest::newRow("tree lower than its minimum") << true << -1000 << 30;
    QTest::newRow("tree taller than the panel") << true << 5000 << -1;
}

void tst_MainWindow::splitterLimits()
{
    QFETCH(bool, vertical);
    QFETCH(int, delta);
    QFETCH(int, expected);
    MainWindow *window = m_main.open();
    QVERIFY(window);
    auto *bar = part<SplitterBar>(window, vertical ? "treeSplitter" : "panelSplitter");
    QWidget *panel = part<QWidget>(window, "leftPanel");
    const QPoint from(1, 1);
    const QPoint to = from + (vertical ? QPoint(0, delta) : QPoint(delta, 0));
    QTest::mousePress(bar, Qt::LeftButton, {}, from);
    QTest::mouseMove(bar, to);
    QTest::mouseRelease(bar, Qt::LeftButton, {}, to);
    const int size = vertical ? window->folderTree()->height() : panel->width();
    // The far limit leaves the other side its minimum beside the 3-pixel bar.
    const int room = vertical ? panel->height() - 1 - 3 - 30 : window->centralWidget()->width() - 3 - 30;
    QCOMPARE(size, expected > 0 ? expected : room);
}

void tst_MainWindow::maximizedSizeIsStored()
{
    MainWindow *window = m_main.create();
    window->showMaximized();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QTRY_VERIFY(window->width() > 784);
    const QSize maximized = window->size();
    m_main.close();
    QCOMPARE(stored("WinWidth").toInt(), maximized.width());
    QCOMPARE(stored("WinHeight").toInt(), maximized.height());
    MainWindow *again = m_main.create();
    QCOMPARE(again->size(), maximized);
    QVERIFY(!again->isMaximized());
}

void tst_MainWindow::hugeStoredSizesKeepWindowSize()
{
    QVERIFY(m_settings.writeConf("[General]\nFolder=/srv/pdf/\nWinHeight=600\nWinWidth=900\nTreeHeight=5000\nTreeWidth=4000\n"));
    ModalAnswerer ok;
    MainWindow *window = m_main.open();
    QVERIFY(window);
    // The values are used as stored, but the window keeps its own size.
    QCOMPARE(window->size(), QSize(900, 600));
    QCOMPARE(window->folderTree()->height(), 5000);
    QCOMPARE(part<QWidget>(window, "leftPanel")->width(), 4000);
    m_main.close();
    QCOMPARE(ok.seen.size(), 0);
    QCOMPARE(stored("WinWidth").toInt(), 900);
    QCOMPARE(stored("WinHeight").toInt(), 600);
}

void tst_MainWindow::contextMenuOpensOnList()
{
    MainWindow *window = m_main.open();
    QVERIFY(window);
    auto *menu = part<QMenu>(window, "fileListMenu");
    QSignalSpy opening(menu, &QMenu::aboutToShow);
    QWidget *viewport = window->fileList()->currentView()->viewport();
    const QPoint at(10, 10);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
    QApplication::sendEvent(viewport, &event);
    QTRY_COMPARE(opening.count(), 1);
    QTRY_VERIFY(menu->isVisible());
    // The sort is the headers': its submenu is off.
    QVERIFY(!part<QMenu>(window, "sortMenu")->menuAction()->isEnabled());
    menu->close();
}

void tst_MainWindow::aboutBoxIsNewEachTime()
{
    MainWindow *window = m_main.create();
    QList<QPointer<QWidget>> boxes;
    QStringList versions;
    ModalAnswerer close([&](QWidget *w) {
        auto *box = qobject_cast<TAboutBox *>(w);
        QVERIFY(box);
        boxes << box;
        versions << box->Label2->text();
        QCOMPARE(box->parentWidget(), static_cast<QWidget *>(window));
        box->OKButton->click();
    });
    action(window, "aboutAction")->trigger();
    action(window, "aboutAction")->trigger();
    QCOMPARE(close.seen.size(), 2);
    QCOMPARE(close.seen[0].title, QString("バージョン情報"));
    QCOMPARE(versions, (QStringList{" " SHEAFLINE_EXPECTED_VERSION, " " SHEAFLINE_EXPECTED_VERSION}));
    // Each box is destroyed when it closes.
    QCOMPARE(boxes.size(), 2);
    QVERIFY(boxes[0].isNull());
    QVERIFY(boxes[1].isNull());
}

void tst_MainWindow::exitCommandCloses()
{
    MainWindow *window = m_main.open();
    QVERIFY(window);
    action(window, "quitAction")->trigger();
    QVERIFY(!window->isVisible());
}

void tst_MainWindow::openFolderStartsAtTheRoot_data()
{
    QTest::addColumn<bool>("rootThere");
    QTest::newRow("the root folder") << true;
    QTest::newRow("a root that is gone: the home folder") << false;
}

// ファイル > 開く opens the folder picker at the root folder once the root
// has answered a look-up, at the home folder otherwise; the folder chosen is
// the new root, and stored.
void tst_MainWindow::openFolderStartsAtTheRoot()
{
    QFETCH(bool, rootThere);
    TestDir dir;
    const QString root = rootThere ? dir.mkdir("root") : dir.path("gone");
    const QString chosen = dir.mkdir("chosen");
    QVERIFY(m_settings.writeConf(("[General]\nFolder=" + root + "\n").toUtf8()));
    MainWindow *window = m_main.create();
    QString startedAt;
    ModalAnswerer pick([&](QWidget *modal) {
        auto *dialog = qobject_cast<QFileDialog *>(modal);
        QVERIFY(dialog);
        startedAt = dialog->directory().absolutePath();
        dialog->setDirectory(chosen);
        static_cast<QDialog *>(dialog)->accept();
    });
    action(window, "openFolderAction")->trigger();
    QCOMPARE(pick.seen.size(), 1);
    QCOMPARE(startedAt, rootThere ? root : QDir::homePath());
    QCOMPARE(window->session().rootFolder(), chosen + "/");
    QCOMPARE(stored("Folder").toString(), chosen + "/");
}

// Enter on a folder of the tree lists it, as a double click does.
void tst_MainWindow::enterOnAFolderListsIt()
{
    TestDir dir;
    dir.writeFile("sub/a.pdf", "%PDF-1.4");
    MainWindow *window = m_main.open({dir.path()});
    QVERIFY(window);
    QTreeWidget *tree = window->folderTree();
    QTRY_COMPARE(tree->topLevelItemCount(), 1);
    tree->setFocus();
    tree->setCurrentItem(tree->topLevelItem(0));
    QTest::keyClick(tree, Qt::Key_Return);
    QTRY_COMPARE(window->session().currentFolder(), dir.path("sub") + "/");
    QTRY_COMPARE(window->fileList()->model()->rowCount(), 1);
}

QTEST_MAIN(tst_MainWindow)
#include "tst_mainwindow.moc"
