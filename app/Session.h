#pragma once

#include "watch/FolderWatcher.h"
#include "base/SettingsStore.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>

class FileListModel;
class FolderRead;

// What the program is doing, without a window: the root folder, the current
// folder and the current document, the back-end documents are shown with,
// and the operations on them: start-up, showing the root folder, listing the
// PDF files of a folder, opening a document, taking a folder or PDF from
// outside, and following changes on disk in place.
//
// The session owns no widget.  It fills the file list's model itself and
// tells everything else through signals: the window's folder tree, viewer
// and status bar follow them.  Nothing here touches the file system on the
// calling thread: arguments and paths are looked up on workers (a local disk
// answers within a short wait, a share that hangs holds up nothing).
//
// UI thread.  The store, the watcher and the model are not owned and must
// outlive the session.
class Session : public QObject
{
    Q_OBJECT
public:
    enum class BackEnd { BuiltIn, Web };

    // The places start-up needs: the stored root's default (the user's
    // Documents folder on a first run).
    struct Environment
    {
        QString documentsFolder;
        // How long the calling thread waits for a look-up before it goes on
        // without it (its result then arrives later).
        int quickWaitMs = 25;
    };

    Session(const SettingsStore &store, FolderWatcher &watcher, FileListModel &files, BackEnd backEnd,
            Environment environment, QObject *parent = nullptr);
    ~Session() override;

    // The root folder the tree shows, the folder the list shows and the
    // document opened last (folders with a trailing delimiter).
    const QString &rootFolder() const { return m_root; }
    const QString &currentFolder() const { return m_currentFolder; }
    const QString &currentDocument() const { return m_currentDocument; }
    BackEnd backEnd() const { return m_backEnd; }
    FileListModel &files() const { return m_files; }
    // True once start() has settled the root folder.
    bool isStarted() const { return m_started; }

    // Start-up: `args` (without the program's name) as the command line
    // gives them.  A first argument naming a folder is this run's root (not
    // stored); one naming a readable PDF is shown among its neighbours; one
    // naming neither is reported (unusablePath()).  Otherwise the stored root
    // folder (stored on a first run) and the help document.  The arguments
    // are looked up on a worker; started() tells when the root is shown.
    void start(const QStringList &args);

    // The tree rebuilt from `folder` (this run's root, not stored), watched
    // whole once it answers a look-up (a root that is not there is looked
    // for once a second until it is), and its PDF files listed.
    void showRootFolder(const QString &folder);
    // The root folder the user chose: shown and stored.
    void chooseRootFolder(const QString &folder);
    // The list filled with `folder`'s PDF files, in ascending name order;
    // `folder` becomes the current folder.
    void listPdfFiles(const QString &folder);
    // `path` becomes the current document and is shown.
    void openDocument(const QString &path);
    // A folder or PDF handed over by a second start or dropped on the
    // window, taken as a first argument is (nothing is stored).  Looked up
    // on a worker.
    void openFromOutside(const QString &path);

    // One change below the root, applied where it lands: rows of the
    // current folder added, removed, renamed or refreshed, tree nodes added
    // or removed where they are.  The current folder, the selection and the
    // shown document stay, but for the current folder removed (its nearest
    // existing parent is listed) and the root removed (followed until it is
    // back).
    void applyChange(const sheafline::FolderChange &change);

signals:
    // The tree is to be rebuilt from `root`.
    void rootShown(const QString &root);
    // The tree is to be opened from `root` down to the folders `path` (names, top first).
    void treeOpenRequested(const QString &root, const QStringList &path);
    // `folder` is the current folder now.
    void folderListed(const QString &folder);
    // `path` is the current document: the viewer is to show it.
    void documentOpened(const QString &path);
    // The list's row of `path` is to be selected once it is there.
    void documentSelected(const QString &path);
    // Start-up without a document: the help document is to be shown.
    void helpRequested();
    // Start-up settled the root folder.
    void started();
    // The settings store could not be read or written (the message says
    // which value); the session goes on with defaults.
    void storeFailed(const QString &message);
    // A path from the command line or from outside names neither a folder
    // nor a readable PDF.
    void unusablePath(const QString &path);
    // The folder tree's share of a change (folders with a trailing delimiter).
    void folderAdded(const QString &folder);
    void folderRemoved(const QString &folder);
    void folderRenamed(const QString &oldFolder, const QString &newFolder);
    void folderRescanned(const QString &folder);
    // The root folder is gone (removed or moved away): tree and list are
    // empty until it is back, then rootShown() comes again.
    void rootFolderGone(const QString &root);
    // Every change applied, for those that follow changes too (the index).
    void changeApplied(const sheafline::FolderChange &change);

private:
    struct Place;
    // Runs `lookUp` on a worker; `then` gets its result on this thread, at
    // once when the worker answers within the quick wait.  A later look-up
    // replaces one that has not answered.
    void lookUp(std::function<Place()> lookUp, std::function<void(const Place &)> then);
    void showPlace(const Place &place, bool atStart);
    // Looks the root up on a worker (waiting `waitMs` for it here): runs
    // `whenThere` once it answers, or looks again a second later.
    void probeRoot(const std::function<void()> &whenThere, int waitMs);
    void watchRoot();
    void followGoneRoot();
    void leaveRemovedFolder(const QString &removed);

    SettingsStore m_store;
    FolderWatcher &m_watcher;
    FileListModel &m_files;
    BackEnd m_backEnd;
    Environment m_environment;

    QString m_root;
    QString m_currentFolder;
    QString m_currentDocument;
    bool m_started = false;

    std::shared_ptr<FolderRead> m_lookUp;
    // While the root is gone: looked for once a second until it is back.
    QTimer m_rootReturn;
    std::shared_ptr<FolderRead> m_rootProbe;
};
