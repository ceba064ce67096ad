// The folder tree and the file list of the main window: the session's
// signals shown in them, and the commands on them.
#include "app/MainWindow.h"

#include "app/CommandLine.h"
#include "app/MessageBoxes.h"
#include "app/ProgramServices.h"
#include "app/Session.h"
#include "base/Errors.h"
#include "base/PathRules.h"
#include "base/ProgramName.h"
#include "browse/FileActions.h"
#include "browse/FileListModel.h"
#include "browse/FileListView.h"
#include "browse/FolderPicker.h"
#include "browse/FolderRead.h"
#include "browse/FolderSearch.h"
#include "browse/FolderTree.h"
#include "browse/RenameDialog.h"
#include "browse/ThumbnailProvider.h"
#include "viewer/DocumentDisplay.h"
#include "viewer/PdfViewer.h"
#include "watch/InotifyChangeLayer.h"
#include "watch/OwnWrites.h"
#include "watch/PollingChangeLayer.h"

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QStatusBar>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

namespace {

// How long ファイル > 開く waits for the root folder to answer before the
// picker opens at the home folder instead.
constexpr int kPickerRootCheckMs = 200;

} // namespace

void MainWindow::connectSession()
{
    connect(&m_session, &Session::rootShown, this, &MainWindow::onRootShown);
    connect(&m_session, &Session::treeOpenRequested, this,
            [this](const QString &root, const QStringList &path) { m_folders->openDownTo(root, path); });
    connect(&m_session, &Session::folderListed, this, &MainWindow::onFolderListed);
    connect(&m_session, &Session::documentOpened, this, &MainWindow::onDocumentOpened);
    connect(&m_session, &Session::documentSelected, this, &MainWindow::onDocumentSelected);
    connect(&m_session, &Session::helpRequested, this, &MainWindow::onHelpTriggered);
    connect(&m_session, &Session::unusablePath, this, &MainWindow::onUnusablePath);
    connect(&m_session, &Session::rootFolderGone, this, &MainWindow::onRootFolderGone);
    connect(&m_session, &Session::storeFailed, this, &MainWindow::onStoreFailed);
    connect(&m_session, &Session::folderAdded, m_folders, &FolderTree::addFolderNode);
    connect(&m_session, &Session::folderRemoved, m_folders, &FolderTree::removeFolderNode);
    connect(&m_session, &Session::folderRenamed, m_folders, &FolderTree::renameFolderNode);
    connect(&m_session, &Session::folderRescanned, m_folders, &FolderTree::refreshFolder);
    connect(m_folders, &FolderTree::folderActivated, this, &MainWindow::onFolderActivated);
    connect(m_folderTree, &QTreeWidget::itemExpanded, this, &MainWindow::onFolderExpanding);
}

void MainWindow::connectFileList()
{
    m_fileList->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_fileList, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { m_fileListMenu->popup(m_fileList->mapToGlobal(pos)); });
    connect(m_fileList, &FileListView::doubleClicked, this, &MainWindow::onFileActivated);
    connect(m_fileList, &FileListView::keyPressed, this, &MainWindow::onFileListKey);
    connect(m_fileList, &FileListView::columnClicked, this,
            [this](int column) { m_session.files().sortByColumn(column); });
    FileListModel *model = &m_session.files();
    // A temporary message: the panels come back as they were once it clears.
    connect(model, &FileListModel::readProgress, this,
            [this](int rows) { m_statusBar->showMessage(QStringLiteral("読み込み中… %1 件").arg(rows)); });
    connect(model, &FileListModel::readFinished, m_statusBar, &QStatusBar::clearMessage);
    connect(model, &FileListModel::readCancelled, m_statusBar, &QStatusBar::clearMessage);
    connect(m_smallIconsAction, &QAction::triggered, this,
            [this] { m_fileList->setViewStyle(FileListView::ViewStyle::SmallIcon); });
    connect(m_listAction, &QAction::triggered, this,
            [this] { m_fileList->setViewStyle(FileListView::ViewStyle::Report); });
    connect(m_largeIconsAction, &QAction::triggered, this,
            [this] { m_fileList->setViewStyle(FileListView::ViewStyle::LargeIcon); });
}

void MainWindow::watchShownFolders()
{
    PollingChangeLayer &polling = m_services.pollingLayer();
    int pollSeconds = 5;
    try {
        pollSeconds = m_services.store().readInteger(sheafline::Setting::PollInterval);
    } catch (const AppError &e) {
        onStoreFailed(e.message());
    }
    polling.setInterval(std::max(1, pollSeconds) * 1000);
    // Folders on a file share are looked at every few seconds, but only
    // while the window shows them: the listed folder and the tree's open
    // folders (the root's sub-folders are always on show).
    polling.setShownFolders([this]() -> PollingChangeLayer::ShownFolders {
        const QString root = m_session.rootFolder();
        if (root.isEmpty())
            return {};
        PollingChangeLayer::ShownFolders shown{m_session.currentFolder(), {root}, !isMinimized()};
        for (QTreeWidgetItemIterator it(m_folderTree); *it; ++it) {
            // An open node inside a closed one is out of sight.
            bool inSight = (*it)->isExpanded();
            for (const QTreeWidgetItem *up = (*it)->parent(); inSight && up; up = up->parent())
                inSight = up->isExpanded();
            if (inSight)
                shown.expanded.append(FolderTree::nodePath(root, *it));
        }
        return shown;
    });
    // What the program writes itself is no change on disk for it: the
    // settings, when they lie under the root folder (the home folder, say).
    // Qt writes them through a nameless temporary file linked in beside
    // them under a name of its own: the program's own settings folder is
    // claimed whole, a settings file elsewhere by its name.
    OwnWrites &own = *m_services.changeLayer().ownWrites();
    QString settings = m_services.store().file();
    if (settings.isEmpty())
        settings = SettingsStore::userSettingsFile();
    settings = QDir::cleanPath(settings);
    const QString folder = sheafline::parentOf(settings);
    const bool ownFolder = folder.mid(folder.lastIndexOf(QLatin1Char('/')) + 1)
                           == QString::fromUtf16(sheafline::kOrganizationName);
    own.claim(ownFolder ? folder : settings);
}

// ---- The session's signals ----

void MainWindow::onRootShown(const QString &root)
{
    m_folders->showRoot(root);
    startTextIndex();
}

void MainWindow::onFolderListed(const QString &folder)
{
    m_statusPanels[int(StatusPanel::Folder)]->setText(folder);
    if (m_search)
        m_search->setFolder(folder);
}

void MainWindow::onDocumentSelected(const QString &path)
{
    FileListModel *model = &m_session.files();
    // The row once the folder is read whole (at once when it is).
    model->whenRead([this, model, path] {
        for (int row = 0; row < model->rowCount(); ++row) {
            if (model->filePath(row) == path) {
                m_fileList->selectRow(row);
                if (QAbstractItemView *view = m_fileList->currentView())
                    view->scrollTo(model->index(row, 0));
                break;
            }
        }
    });
}

void MainWindow::onRootFolderGone(const QString &)
{
    m_folderTree->clear();
}

// ---- Tree ----

void MainWindow::onFolderExpanding(QTreeWidgetItem *node)
{
    if (node && FolderTree::hasChildrenFlag(node) && node->childCount() == 0)
        m_folders->expandNode(node, FolderTree::nodePath(m_session.rootFolder(), node));
}

void MainWindow::onFolderActivated(const QString &folder)
{
    m_session.listPdfFiles(folder);
}

void MainWindow::onOpenFolderTriggered()
{
    // Qt's picker looks its folder up itself: it starts at the root folder
    // only once the root has answered a look-up on a worker, and at the
    // home folder when it has not (a share that stopped answering).
    const QString root = m_session.rootFolder();
    auto exists = std::make_shared<bool>(false);
    const auto check = FolderRead::start(this, [root, exists](FolderRead::Feed &feed) {
        const bool found = !root.isEmpty() && folderExists(root);
        feed.post([exists, found] { *exists = found; });
    });
    const bool answered = check->waitFinished(kPickerRootCheckMs);
    check->cancel();
    const QString start = answered && *exists ? root : QDir::homePath();
    const QString chosen = FolderPicker::pick(this, start);
    if (!chosen.isEmpty())
        m_session.chooseRootFolder(chosen);
}

// ---- File list ----

void MainWindow::onFileActivated()
{
    const QString path = m_fileList->selectedPath();
    if (!path.isEmpty())
        m_session.openDocument(path);
}

void MainWindow::onFileListKey(int key, Qt::KeyboardModifiers modifiers)
{
    // Enter opens whatever modifiers are held; the key goes on to the list unchanged.
    if (key == Qt::Key_Return || key == Qt::Key_Enter)
        onFileActivated();
    // F2 renames the current file, as in any file browser.  The dialog opens
    // once the key has been handled: its own event loop must not run inside
    // the list's handling of the key.
    if (key == Qt::Key_F2 && !(modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)))
        QMetaObject::invokeMethod(m_renameAction, &QAction::trigger, Qt::QueuedConnection);
}

void MainWindow::onThumbnailsTriggered()
{
    // Made on first use: the pictures are drawn by the program's one render
    // service, whichever back-end shows the documents.
    if (!m_thumbnails) {
        // The pictures written into the cache are the program's own: when
        // the root folder holds the cache (the home folder, say), writing
        // them is no change on disk.
        ThumbnailCache::Environment environment = m_services.thumbnailEnvironment();
        environment.willWrite = [own = m_services.changeLayer().ownWrites()](const QString &path) {
            own->announce(path);
        };
        m_thumbnails =
            new ThumbnailProvider(m_services.renderService(), environment, 48ll * 1024 * 1024, m_fileList);
        m_fileList->setThumbnailProvider(m_thumbnails);
    }
    m_fileList->setViewStyle(FileListView::ViewStyle::Thumbnail);
}

void MainWindow::onRenameTriggered()
{
    const QString name = m_fileList->selectedName();
    if (name.isEmpty())
        return;
    const QString folder = m_session.currentFolder();
    RenameDialog dialog(this);
    m_renameDialog = &dialog;
    dialog.showError = [](const QString &text) { MsgError(text); };
    dialog.folder = folder;
    dialog.setFileName(name);
    dialog.exec();
    m_renameDialog = nullptr;
    // A hand-over while the dialog was open cancels it: the folder it
    // renames in may no longer be the one shown.
    if (folder != m_session.currentFolder())
        return;
    if (dialog.confirmed) {
        // The viewer lets go of the file before it moves, then shows it
        // under the name it has now; the current document stays as it is.
        if (m_viewer)
            m_viewer->close();
        display().readPdf(folder + dialog.renameFile());
    }
    // Confirmed or cancelled, the list is filled again, in name order.
    m_session.listPdfFiles(folder);
}

void MainWindow::onOpenWithTriggered()
{
    const QString path = m_fileList->selectedPath();
    if (path.isEmpty())
        return;
    if (!FileActions::openWithAssociatedApp(path))
        MsgWarning(QStringLiteral("起動に失敗しました"));
}
