// The main window's controls, layout, status bar, keyboard keeping and the
// writing of its layout.
#include "app/MainWindow.h"

#include "app/ErrorBox.h"
#include "app/FocusRule.h"
#include "app/Fonts.h"
#include "app/MainWindow_p.h"
#include "app/ProgramServices.h"
#include "app/Session.h"
#include "app/SplitterBar.h"
#include "app/SysUpdate.h"
#include "base/Errors.h"
#include "base/ProgramName.h"
#include "base/SettingsTable.h"
#include "base/VersionInfo.h"
#include "browse/FileListView.h"
#include "browse/FolderTree.h"
#include "update/WidgetUpdateUi.h"
#include "viewer/PdfViewer.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QResizeEvent>
#include <QStatusBar>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Designed sizes, in pixels.
constexpr int kClientWidth = 784;
constexpr int kClientHeight = 581; // below the menu bar, status bar included
constexpr int kStatusHeight = 19;
constexpr int kPanelWidth = 273;
constexpr int kTreeHeight = 240;
constexpr int kSizeColumn = 60;
constexpr int kDateColumn = 85;
constexpr int kColumnSlack = 21; // room for the vertical scroll bar and the borders
// How long a resize or a splitter drag must rest before the layout is written.
constexpr int kLayoutSettleMs = 400;

using sheafline::Setting;

} // namespace

MainWindow::MainWindow(Session &session, ProgramServices &services, QWidget *parent)
    : QMainWindow(parent), m_session(session), m_services(services)
{
    // Here rather than in main(), so every window made (tests too) gets them.
    installFontSubstitutions();
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(QString::fromUtf16(sheafline::kApplicationName));
    setAcceptDrops(true);
    QFont designFont(QStringLiteral("ＭＳ Ｐゴシック"));
    designFont.setPixelSize(12);
    setFont(designFont);

    createControls();
    createMenus();
    m_updateUi = std::make_unique<WidgetUpdateUi>(this);
    resize(kClientWidth, kClientHeight + menuBar()->sizeHint().height());
    if (layout())
        layout()->activate();

    QString version = QStringLiteral("Ver. ") + GetVersionInfoItem(VersionItem::FileVersion);
    if (m_session.backEnd() == Session::BackEnd::Web)
        version += QStringLiteral(" with WebBrowser");
    m_statusPanels[int(StatusPanel::Version)]->setText(version);

    m_keyboardHome = m_fileList;
    m_fileList->setFocus();
    createViewer();
    connectFileList();
    connectSession();
    watchShownFolders();
    connect(qApp, &QApplication::focusChanged, this, &MainWindow::onFocusChanged);

    m_layoutSettle.setSingleShot(true);
    m_layoutSettle.setInterval(kLayoutSettleMs);
    connect(&m_layoutSettle, &QTimer::timeout, this, &MainWindow::saveLayout);
    // A splitter drag resizes the list: it is written once the drag settles.
    connect(m_fileList, &FileListView::resized, this, [this] {
        fitFileListColumns();
        if (m_layoutRestored)
            m_layoutSettle.start();
    });
    m_indexSettle.setSingleShot(true);
    m_indexSettle.setInterval(1000);
    restoreLayout();
}

MainWindow::~MainWindow()
{
    if (m_layoutSettle.isActive())
        saveLayout();
    // The viewer lets go of the shown file before the engines go.
    if (m_viewer)
        m_viewer->close();
}

void MainWindow::createControls()
{
    auto *central = new QWidget(this);
    central->setObjectName(QStringLiteral("clientArea"));
    setCentralWidget(central);
    // Stored sizes are used as they are; explicit minimums keep a tree or
    // panel larger than the window from enlarging the window itself.
    central->setMinimumSize(1, 1);
    m_leftPanel = new QWidget(central);
    m_leftPanel->setObjectName(QStringLiteral("leftPanel"));
    m_leftPanel->setFixedWidth(kPanelWidth);
    m_leftPanel->setMinimumHeight(1);

    m_folderTree = new QTreeWidget(m_leftPanel);
    m_folderTree->setObjectName(QStringLiteral("folderTree"));
    m_folderTree->setHeaderHidden(true);
    m_folderTree->setIndentation(19);
    m_folderTree->setFixedHeight(kTreeHeight);
    m_folders = new FolderTree(m_folderTree, m_folderTree);

    m_fileList = new FileListView(&m_session.files(), m_leftPanel);
    m_fileList->setObjectName(QStringLiteral("fileList"));
    m_fileList->setColumnWidth(0, 90);
    m_fileList->setColumnWidth(1, kSizeColumn);
    m_fileList->setColumnWidth(2, kDateColumn);

    m_treeSplitter = new SplitterBar(Qt::Vertical, m_folderTree, m_leftPanel);
    m_treeSplitter->setObjectName(QStringLiteral("treeSplitter"));
    auto *left = new QVBoxLayout(m_leftPanel);
    // The panel's one-pixel bevel: tree and list are 271 wide in a 273 panel.
    left->setContentsMargins(1, 1, 1, 1);
    left->setSpacing(0);
    left->addWidget(m_folderTree);
    left->addWidget(m_treeSplitter);
    left->addWidget(m_fileList, 1);

    m_panelSplitter = new SplitterBar(Qt::Horizontal, m_leftPanel, central);
    m_panelSplitter->setObjectName(QStringLiteral("panelSplitter"));

    m_viewerArea = new QWidget(central);
    m_viewerArea->setObjectName(QStringLiteral("viewerArea"));
    auto *viewerLayout = new QGridLayout(m_viewerArea);
    viewerLayout->setContentsMargins(0, 0, 0, 0);
    viewerLayout->setSpacing(0);

    auto *row = new QHBoxLayout(central);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(m_leftPanel);
    row->addWidget(m_panelSplitter);
    row->addWidget(m_viewerArea, 1);

    m_statusBar = new QStatusBar(this);
    m_statusBar->setObjectName(QStringLiteral("statusBar"));
    m_statusBar->setFixedHeight(kStatusHeight);
    m_statusBar->setSizeGripEnabled(true);
    static const char *const panelNames[] = {"versionPanel", "documentPanel", "folderPanel"};
    for (int i = 0; i < 3; ++i) {
        m_statusPanels[i] = new QLabel(m_statusBar);
        m_statusPanels[i]->setObjectName(QString::fromLatin1(panelNames[i]));
    }
    m_statusPanels[0]->setFixedWidth(200);
    m_statusPanels[1]->setFixedWidth(0);
    // A long folder path must not widen the window.
    m_statusPanels[2]->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    for (int i = 0; i < 3; ++i)
        m_statusBar->addWidget(m_statusPanels[i], i == 2 ? 1 : 0);
    m_indexProgress = new QLabel(m_statusBar);
    m_indexProgress->setObjectName(QStringLiteral("indexProgress"));
    m_statusBar->addPermanentWidget(m_indexProgress);
    m_indexProgress->hide();
    setStatusBar(m_statusBar);

    // The list first, then the tree; the left panel before the viewer.
    setTabOrder(m_fileList, m_folderTree);
    setTabOrder(m_folderTree, m_viewerArea);
}

QString MainWindow::statusText(StatusPanel panel) const
{
    return m_statusPanels[int(panel)]->text();
}

// ---- Keyboard ----

void MainWindow::giveListTheKeyboard()
{
    m_keyboardHome = m_fileList;
    m_fileList->setFocus(Qt::OtherFocusReason);
}

void MainWindow::onFocusChanged(QWidget *, QWidget *now)
{
    // The renderer takes the keyboard when it shows a document (and again
    // when the window is activated): it goes back to the list until the
    // user enters the viewer, which ends the rule (the viewer's entered()).
    if (!m_keyboardReturns || !m_viewer || !m_viewer->ownsDocumentSurface(now))
        return;
    if (!focusMustReturn(isActiveWindow(), true, m_keyboardHome))
        return;
    // After the focus change in hand has run its course.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_keyboardReturns && m_keyboardHome && m_viewer
                && m_viewer->ownsDocumentSurface(QApplication::focusWidget()))
                m_keyboardHome->setFocus(Qt::OtherFocusReason);
        },
        Qt::QueuedConnection);
}

void MainWindow::onStoreFailed(const QString &message)
{
    // Once the window shows, and once: the values that follow fail alike.
    if (std::exchange(m_storeFailureTold, true))
        return;
    QMetaObject::invokeMethod(this, [message] { showErrorBox(message); }, Qt::QueuedConnection);
}

// ---- Layout ----

void MainWindow::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    if (m_layoutRestored)
        m_layoutSettle.start();
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    m_layoutSettle.stop();
    saveLayout();
    QMainWindow::closeEvent(event);
}

void MainWindow::fitFileListColumns()
{
    // The designed widths fit these texts in the designed font; a wider font
    // widens a column as far as its texts need, and the list then scrolls
    // sideways rather than cut them.
    m_fileList->fitColumns(m_fileList->width(), kSizeColumn, kDateColumn, kColumnSlack);
}

void MainWindow::saveLayout()
{
    if (!m_layoutRestored)
        return;
    try {
        m_services.store().write({{Setting::WinHeight, height()},
                                  {Setting::WinWidth, width()},
                                  {Setting::TreeHeight, m_folderTree->height()},
                                  {Setting::TreeWidth, m_leftPanel->width()},
                                  {Setting::FileListWidth, m_fileList->width()}});
    } catch (const AppError &e) {
        onStoreFailed(e.message());
    }
}

void MainWindow::restoreLayout()
{
    const auto settle = [this] {
        if (layout())
            layout()->activate();
        if (centralWidget() && centralWidget()->layout())
            centralWidget()->layout()->activate();
        if (m_leftPanel->layout())
            m_leftPanel->layout()->activate();
    };
    settle();
    const SettingsStore &store = m_services.store();
    try {
        const int winHeight = store.readInteger(Setting::WinHeight, height());
        const int winWidth = store.readInteger(Setting::WinWidth, width());
        resize(qMax(0, winWidth), qMax(0, winHeight));
        m_folderTree->setFixedHeight(qMax(0, store.readInteger(Setting::TreeHeight, m_folderTree->height())));
        m_leftPanel->setFixedWidth(qMax(0, store.readInteger(Setting::TreeWidth, m_leftPanel->width())));
    } catch (const AppError &e) {
        // A damaged value: the designed layout; the one shown is written
        // over it at the next save.
        onStoreFailed(e.message());
    }
    // The list fills the panel below the splitter: its stored width is not
    // read back, the width it gets is written.
    settle();
    fitFileListColumns();
    m_layoutRestored = true;
}
