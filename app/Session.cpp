#include "app/Session.h"

#include "app/CommandLine.h"
#include "base/Errors.h"
#include "base/NativeFileNameQt.h"
#include "base/PathRules.h"
#include "base/SettingsTable.h"
#include "browse/FileListModel.h"
#include "browse/FolderRead.h"
#include "watch/FolderWatcher.h"

#include <QDir>
#include <QLocale>

using sheafline::FolderChange;
using sheafline::withTrailingDelimiter;

namespace {

constexpr int kRootReturnMs = 1000;

QString fileNameOf(const QString &path)
{
    return path.mid(path.lastIndexOf(sheafline::Delimiter) + 1);
}

// The folder that holds `path`, with its trailing delimiter.
QString folderOf(const QString &path)
{
    return withTrailingDelimiter(sheafline::parentOf(path));
}

bool atOrBelow(const QString &folder, const QString &top)
{
    return folder.startsWith(top);
}

} // namespace

// Where a command-line argument or a path from outside leads.
struct Session::Place
{
    enum class Kind { Stored, Folder, Document, Unusable };
    Kind kind = Kind::Stored;
    QString root;     // the tree's root (trailing delimiter)
    QString folder;   // the document's folder (trailing delimiter)
    QString document; // the document's full path
    QStringList path; // the folders from root down to `folder`
    QString unusable; // the argument as written, when it names nothing usable
};

Session::Session(const SettingsStore &store, FolderWatcher &watcher, FileListModel &files, BackEnd backEnd,
                 Environment environment, QObject *parent)
    : QObject(parent), m_store(store), m_watcher(watcher), m_files(files), m_backEnd(backEnd),
      m_environment(std::move(environment))
{
    m_rootReturn.setSingleShot(true);
    m_rootReturn.setInterval(kRootReturnMs);
    connect(&m_rootReturn, &QTimer::timeout, this, &Session::followGoneRoot);
    connect(&m_watcher, &FolderWatcher::changed, this, &Session::applyChange);
}

Session::~Session()
{
    for (const auto &read : {m_lookUp, m_rootProbe}) {
        if (read)
            read->cancel();
    }
}

void Session::lookUp(std::function<Place()> work, std::function<void(const Place &)> then)
{
    if (m_lookUp)
        m_lookUp->cancel();
    m_lookUp = FolderRead::start(this, [work = std::move(work), then = std::move(then)](FolderRead::Feed &feed) {
        const Place place = work();
        feed.postPart([then, place] { then(place); });
    });
    m_lookUp->waitFinished(m_environment.quickWaitMs);
}

void Session::start(const QStringList &args)
{
    // Read here: the default is written back on a first run.
    QString stored = m_environment.documentsFolder;
    try {
        stored = m_store.readText(sheafline::Setting::Folder, m_environment.documentsFolder);
    } catch (const AppError &e) {
        emit storeFailed(e.message());
    }
    stored = withTrailingDelimiter(stored);
    lookUp(
        [args, stored] {
            const CommandLine commandLine = parseCommandLine(args, folderExists, readablePdfExists);
            Place place;
            place.root = stored;
            place.unusable = commandLine.unusable;
            if (!commandLine.rootFolder.isEmpty()) {
                place.kind = Place::Kind::Folder;
                place.root = commandLine.rootFolder;
            } else if (!commandLine.document.isEmpty()) {
                // A PDF keeps the stored root when it lies below it;
                // otherwise its folder is this run's root.
                const DocumentPlace document = placeDocument(commandLine.document, {stored}, canonicalPath);
                place.kind = Place::Kind::Document;
                place.root = document.root;
                place.folder = document.folder;
                place.document = document.document;
                place.path = document.path();
            }
            return place;
        },
        [this](const Place &place) { showPlace(place, true); });
}

void Session::openFromOutside(const QString &path)
{
    const QString root = m_root;
    lookUp(
        [path, root] {
            Place place;
            if (folderExists(path)) {
                place.kind = Place::Kind::Folder;
                place.root = withTrailingDelimiter(path);
            } else if (readablePdfExists(path)) {
                const DocumentPlace document =
                    placeDocument(QDir::cleanPath(QDir::current().absoluteFilePath(path)), {root}, canonicalPath);
                place.kind = Place::Kind::Document;
                place.root = document.root;
                place.folder = document.folder;
                place.document = document.document;
                place.path = document.path();
            } else {
                place.kind = Place::Kind::Unusable;
                place.unusable = path;
            }
            return place;
        },
        [this](const Place &place) { showPlace(place, false); });
}

void Session::showPlace(const Place &place, bool atStart)
{
    switch (place.kind) {
    case Place::Kind::Stored:
    case Place::Kind::Folder:
        showRootFolder(place.root);
        if (atStart)
            emit helpRequested();
        break;
    case Place::Kind::Document:
        if (atStart || place.root != m_root) {
            m_root = place.root;
            m_rootReturn.stop();
            emit rootShown(m_root);
            watchRoot();
        }
        emit treeOpenRequested(m_root, place.path);
        listPdfFiles(place.folder);
        emit documentSelected(place.document);
        openDocument(place.document);
        break;
    case Place::Kind::Unusable:
        break;
    }
    if (atStart && !m_started) {
        m_started = true;
        emit started();
    }
    // Reported last, once the window shows what it goes on with.
    if (!place.unusable.isEmpty())
        emit unusablePath(place.unusable);
}

void Session::showRootFolder(const QString &folder)
{
    m_root = withTrailingDelimiter(folder);
    m_rootReturn.stop();
    emit rootShown(m_root);
    watchRoot();
    listPdfFiles(m_root);
}

void Session::chooseRootFolder(const QString &folder)
{
    showRootFolder(folder);
    try {
        m_store.write(sheafline::Setting::Folder, m_root);
    } catch (const AppError &e) {
        emit storeFailed(e.message());
    }
}

void Session::listPdfFiles(const QString &folder)
{
    m_currentFolder = withTrailingDelimiter(folder);
    m_files.readFolder(m_currentFolder, QLocale());
    emit folderListed(m_currentFolder);
}

void Session::openDocument(const QString &path)
{
    m_currentDocument = path;
    emit documentOpened(path);
}

void Session::applyChange(const FolderChange &change)
{
    const QString path = sheafline::toQString(change.path);
    const QString folder = folderOf(path);
    const bool inList = folder == m_currentFolder;
    switch (change.kind) {
    case FolderChange::Kind::Created:
        if (change.isFolder)
            emit folderAdded(withTrailingDelimiter(path));
        else if (inList)
            m_files.refreshEntries({fileNameOf(path)});
        break;
    case FolderChange::Kind::Removed:
        if (atOrBelow(m_currentFolder, withTrailingDelimiter(path)))
            leaveRemovedFolder(withTrailingDelimiter(path));
        if (change.isFolder)
            emit folderRemoved(withTrailingDelimiter(path));
        else if (inList)
            m_files.refreshEntries({fileNameOf(path)});
        break;
    case FolderChange::Kind::Renamed: {
        const QString newPath = sheafline::toQString(change.newPath);
        if (change.isFolder) {
            const QString oldFolder = withTrailingDelimiter(path);
            const QString newFolder = withTrailingDelimiter(newPath);
            emit folderRenamed(oldFolder, newFolder);
            if (atOrBelow(m_currentFolder, oldFolder)) {
                // The same folder under its new name: listed again, the
                // document's row selected again.
                const QString document = m_currentDocument;
                listPdfFiles(newFolder + m_currentFolder.mid(oldFolder.size()));
                if (document.startsWith(oldFolder)) {
                    m_currentDocument = newFolder + document.mid(oldFolder.size());
                    emit documentSelected(m_currentDocument);
                }
            }
            break;
        }
        const bool newInList = folderOf(newPath) == m_currentFolder;
        if (inList && newInList) {
            m_files.renameEntry(fileNameOf(path), fileNameOf(newPath));
        } else {
            if (inList)
                m_files.refreshEntries({fileNameOf(path)});
            if (newInList)
                m_files.refreshEntries({fileNameOf(newPath)});
        }
        break;
    }
    case FolderChange::Kind::Changed:
        if (!change.isFolder && inList)
            m_files.refreshEntries({fileNameOf(path)});
        break;
    case FolderChange::Kind::Rescan: {
        const QString rescanned = withTrailingDelimiter(path);
        if (atOrBelow(m_currentFolder, rescanned))
            m_files.reconcile();
        emit folderRescanned(rescanned);
        break;
    }
    case FolderChange::Kind::RootGone:
        m_watcher.stop();
        m_files.clear();
        emit rootFolderGone(m_root);
        m_rootReturn.start();
        break;
    }
    emit changeApplied(change);
}

void Session::leaveRemovedFolder(const QString &removed)
{
    // Its parent: when that went too, its own report brings the list
    // further up.
    const QString parent = folderOf(sheafline::withoutTrailingDelimiters(removed));
    if (atOrBelow(parent, m_root))
        listPdfFiles(parent);
}

void Session::probeRoot(const std::function<void()> &whenThere, int waitMs)
{
    if (m_rootProbe)
        m_rootProbe->cancel();
    const QString root = m_root;
    m_rootProbe = FolderRead::start(this, [this, root, whenThere](FolderRead::Feed &feed) {
        const bool there = folderExists(root);
        feed.postPart([this, root, there, whenThere] {
            if (root != m_root)
                return;
            // A root that is not there (yet) is looked for until it is.
            if (there)
                whenThere();
            else
                m_rootReturn.start();
        });
    });
    m_rootProbe->waitFinished(waitMs);
}

void Session::watchRoot()
{
    // Registering a watch looks the folder up on this thread: the root is
    // watched once it has answered a look-up on a worker (at once for a
    // local disk), never while a share holds it.
    m_watcher.stop();
    probeRoot([this] { m_watcher.watch(m_root); }, m_environment.quickWaitMs);
}

void Session::followGoneRoot()
{
    probeRoot([this] { showRootFolder(m_root); }, 0);
}
