#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>

class DocumentDisplay;
class DocumentPrinter;
class FileListView;
class FolderSearch;
class FolderTree;
class PdfViewer;
class ProgramServices;
class QAction;
class QDialog;
class QLabel;
class QMenu;
class QStatusBar;
class QTreeWidget;
class QTreeWidgetItem;
class Session;
class TSysUpdateModule;
class SplitterBar;
class ThumbnailProvider;
class WidgetUpdateUi;
struct ViewMenuDisplay;
struct ViewerOptions;

// The main window: the folder tree and the file list on the left, the viewer
// on the right, the menus and the status bar.  It holds no state of the
// program's own: each command is a private slot that calls the session, and
// the widgets follow the session's signals.  The viewer of the session's
// back-end is made here, once, and reached only through PdfViewer.
//
// UI thread.  The session and the services are not owned and must outlive
// the window.  Closing it writes the layout.
class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    MainWindow(Session &session, ProgramServices &services, QWidget *parent = nullptr);
    ~MainWindow() override;

    Session &session() const { return m_session; }

    // The parts a test or a journey looks at (owned by the window).
    FileListView *fileList() const { return m_fileList; }
    QTreeWidget *folderTree() const { return m_folderTree; }
    PdfViewer *viewer() const { return m_viewer; }
    FolderSearch *search() const { return m_search; }
    enum class StatusPanel { Version, Document, Folder };
    QString statusText(StatusPanel panel) const;

    // Restores, raises and activates the window.
    void bringToFront();
    // A second start's request (its first path, if any, as a first argument
    // is taken); applied once no dialog of the window is open.
    void openHandedOver(const QStringList &paths);
    // Why the web view asked for could not be had; told once the window shows.
    void reportWebViewUnavailable(const QString &reason);
    // The update check of start-up, once the window shows.
    void checkForUpdateAtStart();
    // The window's update operations (made on first use) and their last result.
    TSysUpdateModule &updates();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private slots:
    // ファイル
    void onOpenFolderTriggered();
    void onPrintTriggered();
    void onSearchTriggered();
    void onForgetIndexTriggered();
    // 表示
    void onResetDisplayTriggered();
    void onToolbarTriggered();
    void onLayoutModeTriggered(int mode);
    void onPageModeTriggered(int mode);
    void onScrollbarsTriggered();
    // ヘルプ
    void onHelpTriggered();
    void onUpdateTriggered();
    void onAboutTriggered();
    // The file list's popup menu
    void onRenameTriggered();
    void onOpenWithTriggered();
    void onThumbnailsTriggered();
    // The list and the tree
    void onFileActivated();
    void onFileListKey(int key, Qt::KeyboardModifiers modifiers);
    void onFolderActivated(const QString &folder);
    void onFolderExpanding(QTreeWidgetItem *node);
    // The session
    void onRootShown(const QString &root);
    void onFolderListed(const QString &folder);
    void onDocumentOpened(const QString &path);
    void onDocumentSelected(const QString &path);
    void onUnusablePath(const QString &path);
    void onRootFolderGone(const QString &root);
    // The keyboard back to the list when the viewer's renderer took it.
    void onFocusChanged(QWidget *old, QWidget *now);
    // The 表示 menu's check marks show the viewer's options.
    void showViewerOptions(const ViewerOptions &options);

private:
    void createControls();
    void createMenus();
    void connectSession();
    void connectFileList();
    void createViewer();
    void connectSearch();
    void watchShownFolders();
    void restoreLayout();
    void saveLayout();
    void fitFileListColumns();
    FolderSearch &ensureSearch();
    void startTextIndex();
    void showSearchHit(const QString &path, const QString &findText);
    void giveListTheKeyboard();
    void onStoreFailed(const QString &message);
    // Runs `apply` now, or once the dialog open now has closed (a rename
    // dialog open then is cancelled).
    void whenNoDialog(std::function<void()> apply);
    DocumentDisplay &display();
    DocumentPrinter &printer();
    // Starts an update check; its result is told over the window when it
    // comes (the command's may run the update).
    void startUpdateCheck(bool command);

    Session &m_session;
    ProgramServices &m_services;

    QWidget *m_leftPanel = nullptr;
    QTreeWidget *m_folderTree = nullptr;
    SplitterBar *m_treeSplitter = nullptr;
    FileListView *m_fileList = nullptr;
    SplitterBar *m_panelSplitter = nullptr;
    QWidget *m_viewerArea = nullptr;
    QStatusBar *m_statusBar = nullptr;
    QLabel *m_statusPanels[3] = {nullptr, nullptr, nullptr};
    QLabel *m_indexProgress = nullptr;

    QAction *m_openFolderAction = nullptr;
    QAction *m_printAction = nullptr;
    QAction *m_searchAction = nullptr;
    QAction *m_forgetIndexAction = nullptr;
    QAction *m_quitAction = nullptr;
    QAction *m_resetDisplayAction = nullptr;
    QAction *m_toolbarAction = nullptr;
    QAction *m_layoutModeActions[5] = {};
    QAction *m_pageModeActions[3] = {};
    QAction *m_scrollbarsAction = nullptr;
    QAction *m_helpAction = nullptr;
    QAction *m_updateAction = nullptr;
    QAction *m_aboutAction = nullptr;
    QMenu *m_fileListMenu = nullptr;
    QAction *m_sortMenuAction = nullptr;
    QAction *m_smallIconsAction = nullptr;
    QAction *m_listAction = nullptr;
    QAction *m_largeIconsAction = nullptr;
    QAction *m_thumbnailsAction = nullptr;
    QAction *m_renameAction = nullptr;
    QAction *m_openWithSeparator = nullptr;
    QAction *m_openWithAction = nullptr;

    FolderTree *m_folders = nullptr;
    PdfViewer *m_viewer = nullptr;
    std::unique_ptr<ViewMenuDisplay> m_display;
    DocumentPrinter *m_printer = nullptr;
    std::unique_ptr<WidgetUpdateUi> m_updateUi;
    std::unique_ptr<TSysUpdateModule> m_updates;
    ThumbnailProvider *m_thumbnails = nullptr;
    FolderSearch *m_search = nullptr;
    QTimer m_indexSettle;

    // Who gets the keyboard back after a load (the list, or the search's
    // results), and whether it still should: until the user enters the viewer.
    QPointer<QWidget> m_keyboardHome;
    bool m_keyboardReturns = false;
    // The layout is written once a resize or a splitter drag has settled.
    QTimer m_layoutSettle;
    bool m_layoutRestored = false;
    // A settings store that fails is told once per window.
    bool m_storeFailureTold = false;
    QPointer<QDialog> m_renameDialog;
    QString m_draggedPath;
};
