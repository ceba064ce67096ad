#include "watch/InotifyChangeLayer.h"

#include "base/NativeFileNameQt.h"

#include <QCoreApplication>
#include <QDir>
#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

using sheafline::FolderChange;
using sheafline::NativeFileName;
using Kind = sheafline::FolderChange::Kind;

namespace {

using Path = sheafline::NativeString;

constexpr quint32 watchMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE | IN_MODIFY
    | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_EXCL_UNLINK;

// A burst of events is handled in slices so that the window keeps painting;
// the socket notifier fires again for the rest.
constexpr int maxReadsPerActivation = 64;

// Changed reports wait this long for a file's writes to pause, and at most
// the longest delay after the first write (milliseconds).
constexpr int changeQuietMs = 200;
constexpr int changeLongestMs = 1000;

// True when `path` lies strictly below the folder `root` ("/" or a path
// without a trailing delimiter).
bool isUnder(std::string_view path, std::string_view root)
{
    if (root == "/")
        return path.size() > 1 && path.front() == '/';
    return path.size() > root.size() && path.substr(0, root.size()) == root && path[root.size()] == '/';
}

bool isAtOrUnder(std::string_view path, std::string_view root)
{
    return path == root || isUnder(path, root);
}

Path join(const Path &folder, std::string_view name)
{
    return (NativeFileName(folder) / name).native();
}

Path parentOf(const Path &path)
{
    return NativeFileName(path).parent().native();
}

FolderChange change(Kind kind, const Path &path, bool isFolder, const Path &newPath = {})
{
    return FolderChange{kind, NativeFileName(path), NativeFileName(newPath), isFolder};
}

} // namespace

InotifyChangeLayer::InotifyChangeLayer(QObject *parent)
    : QObject(parent)
{
    m_settleTimer.setSingleShot(true);
    m_settleTimer.setInterval(50);
    connect(&m_settleTimer, &QTimer::timeout, this, &InotifyChangeLayer::settleMoves);
    m_cleanupTimer.setSingleShot(true);
    m_cleanupTimer.setInterval(0);
    connect(&m_cleanupTimer, &QTimer::timeout, this, &InotifyChangeLayer::cleanUp);
    m_changeTimer.setSingleShot(true);
    connect(&m_changeTimer, &QTimer::timeout, this, &InotifyChangeLayer::sendChanges);
}

InotifyChangeLayer::~InotifyChangeLayer()
{
    closeDescriptor();
}

bool InotifyChangeLayer::ensureOpen()
{
    if (m_fd >= 0)
        return true;
    m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_fd < 0)
        return false;
    m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    m_notifier->setEnabled(m_readingEnabled);
    connect(m_notifier, &QSocketNotifier::activated, this, &InotifyChangeLayer::readEvents);
    return true;
}

void InotifyChangeLayer::closeDescriptor()
{
    m_settleTimer.stop();
    m_cleanupTimer.stop();
    m_changeTimer.stop();
    m_changes.clear();
    m_changed.clear();
    m_changesPendingSince.invalidate();
    delete m_notifier;
    m_notifier = nullptr;
    if (m_fd >= 0)
        ::close(m_fd); // drops every watch with it
    m_fd = -1;
    m_nodes.clear();
    m_wdByPath.clear();
    m_pendingMoves.clear();
}

void InotifyChangeLayer::setReadingEnabled(bool enabled)
{
    m_readingEnabled = enabled;
    if (m_notifier)
        m_notifier->setEnabled(enabled);
}

bool InotifyChangeLayer::isWatched(const QString &folder) const
{
    return m_wdByPath.count(sheafline::toNativeFileName(folder).native()) != 0;
}

FolderChangeLayer::Registration InotifyChangeLayer::registerFolder(QObject *receiver, const QString &requested,
                                                                  bool recursive)
{
    // Paths are matched as byte strings below, so they take one spelling.
    const Path folder =
        requested.isEmpty() ? Path() : sheafline::toNativeFileName(QDir::cleanPath(requested)).native();
    if (!receiver || folder.empty() || !ensureOpen())
        return {};
    // What the kernel queued before this registration belongs to the
    // registrations that existed then; the new one must not see it.
    if (m_readingEnabled)
        readEvents();

    // IN_ONLYDIR makes the kernel refuse a missing path or a file here.
    m_limitHit = false;
    const int wd = addWatch(folder, true);
    if (wd < 0) {
        scheduleCleanup();
        return {};
    }
    bool complete = true;
    if (recursive) {
        complete = walkWatched(wd, folder, false);
        if (!complete)
            markAncestorsIncomplete(folder);
    }

    Reg reg;
    reg.receiver = receiver;
    // A folder reached through a link that is already watched under another
    // name reports under that name.
    reg.root = m_nodes.value(wd).path;
    reg.recursive = recursive;
    if (m_nextId == 0)
        ++m_nextId;
    const quint32 id = m_nextId++;
    m_regs.emplace(id, reg);
    return {id, complete};
}

void InotifyChangeLayer::deregisterFolder(quint32 id)
{
    if (m_regs.erase(id))
        scheduleCleanup();
}

void InotifyChangeLayer::scheduleCleanup()
{
    if (!m_cleanupTimer.isActive())
        m_cleanupTimer.start();
}

void InotifyChangeLayer::cleanUp()
{
    if (m_regs.empty()) {
        closeDescriptor();
        return;
    }
    QList<int> unneeded;
    for (auto it = m_nodes.cbegin(); it != m_nodes.cend(); ++it) {
        bool needed = false;
        for (const auto &[id, reg] : m_regs) {
            if (covers(reg, it->path)) {
                needed = true;
                break;
            }
        }
        if (!needed)
            unneeded.append(it.key());
    }
    for (int wd : std::as_const(unneeded)) {
        const Path path = m_nodes.value(wd).path;
        ::inotify_rm_watch(m_fd, wd);
        forgetNode(wd);
        markAncestorsIncomplete(path);
    }
}

int InotifyChangeLayer::addWatch(const Path &path, bool followLink)
{
    if (m_limitHit)
        return -1;
    if (m_testWatchLimit >= 0 && m_nodes.size() >= m_testWatchLimit && !m_wdByPath.count(path)) {
        m_limitHit = true;
        return -1;
    }
    const quint32 mask = watchMask | (followLink ? 0 : IN_DONT_FOLLOW);
    const int wd = ::inotify_add_watch(m_fd, path.c_str(), mask);
    if (wd < 0) {
        if (errno == ENOSPC)
            m_limitHit = true;
        return -1;
    }
    if (!m_nodes.contains(wd)) {
        m_nodes.insert(wd, Node{path, false});
        m_wdByPath[path] = wd;
    }
    return wd;
}

bool InotifyChangeLayer::walk(const Path &path, bool followLink, bool reportContents)
{
    const int wd = addWatch(path, followLink);
    if (wd < 0)
        return !m_limitHit; // an unreadable folder is as watched as it can be
    return walkWatched(wd, path, reportContents);
}

bool InotifyChangeLayer::walkWatched(int wd, const Path &path, bool reportContents)
{
    const Node node = m_nodes.value(wd);
    if (node.path != path)
        return true; // the same folder seen again through another name (a loop)
    if (node.complete && !reportContents)
        return true;

    // Read the entries first and descend afterwards, so that a deep tree
    // holds one directory stream at a time.  Names stay the file system's
    // bytes.
    std::vector<Path> subFolders;
    if (DIR *dir = ::opendir(path.c_str())) {
        while (const dirent *e = ::readdir(dir)) {
            if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, ".."))
                continue;
            // A link is watched as itself, never followed into.
            bool isDir = e->d_type == DT_DIR;
            if (e->d_type == DT_UNKNOWN) {
                struct stat st {};
                isDir = ::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
            }
            const Path child = join(path, e->d_name);
            if (reportContents)
                report(path, change(Kind::Created, child, isDir));
            if (isDir)
                subFolders.push_back(child);
        }
        ::closedir(dir);
    }
    bool complete = true;
    for (const Path &child : subFolders) {
        if (!walk(child, false, reportContents))
            complete = false;
    }
    auto it = m_nodes.find(wd);
    if (it != m_nodes.end())
        it->complete = complete;
    return complete;
}

void InotifyChangeLayer::forgetNode(int wd)
{
    auto it = m_nodes.find(wd);
    if (it == m_nodes.end())
        return;
    auto byPath = m_wdByPath.find(it->path);
    if (byPath != m_wdByPath.end() && byPath->second == wd)
        m_wdByPath.erase(byPath);
    m_nodes.erase(it);
}

void InotifyChangeLayer::removeWatchesUnder(const Path &path)
{
    QList<int> gone;
    for (auto it = m_nodes.cbegin(); it != m_nodes.cend(); ++it) {
        if (isAtOrUnder(it->path, path))
            gone.append(it.key());
    }
    for (int wd : std::as_const(gone)) {
        ::inotify_rm_watch(m_fd, wd);
        forgetNode(wd);
    }
}

void InotifyChangeLayer::markAncestorsIncomplete(const Path &path)
{
    for (Path p = parentOf(path); !p.empty(); p = parentOf(p)) {
        const auto byPath = m_wdByPath.find(p);
        if (byPath != m_wdByPath.end()) {
            auto it = m_nodes.find(byPath->second);
            if (it != m_nodes.end())
                it->complete = false;
        }
        if (p == "/")
            break;
    }
}

void InotifyChangeLayer::renameNodes(const Path &from, const Path &to)
{
    for (auto it = m_nodes.begin(); it != m_nodes.end(); ++it) {
        if (!isAtOrUnder(it->path, from))
            continue;
        const Path renamed = to + it->path.substr(from.size());
        auto byPath = m_wdByPath.find(it->path);
        if (byPath != m_wdByPath.end() && byPath->second == it.key())
            m_wdByPath.erase(byPath);
        it->path = renamed;
        m_wdByPath[renamed] = it.key();
    }
}

bool InotifyChangeLayer::covers(const Reg &reg, const Path &folder) const
{
    return reg.alive && (folder == reg.root || (reg.recursive && isUnder(folder, reg.root)));
}

bool InotifyChangeLayer::isOwn(const FolderChange &c) const
{
    if (c.kind == Kind::Rescan || c.kind == Kind::RootGone)
        return false;
    // A name that is not valid in the system's encoding was never announced.
    return m_ownWrites->isOwn(sheafline::toQString(c.path))
        && (c.newPath.isEmpty() || m_ownWrites->isOwn(sheafline::toQString(c.newPath)));
}

void InotifyChangeLayer::post(const Reg &reg, const FolderChange &c)
{
    if (reg.receiver)
        QCoreApplication::postEvent(reg.receiver, new ChangeReportEvent(c));
}

void InotifyChangeLayer::report(const Path &folder, const FolderChange &c)
{
    if (isOwn(c))
        return;
    for (const auto &[id, reg] : m_regs) {
        if (covers(reg, folder))
            post(reg, c);
    }
}

void InotifyChangeLayer::endRegistrationsRootedAt(const Path &path)
{
    bool ended = false;
    for (auto &[id, reg] : m_regs) {
        if (reg.alive && reg.root == path) {
            post(reg, change(Kind::RootGone, path, true));
            reg.alive = false;
            ended = true;
        }
    }
    if (ended)
        scheduleCleanup();
}

void InotifyChangeLayer::readEvents()
{
    alignas(inotify_event) char buffer[64 * 1024];
    for (int reads = 0; m_fd >= 0 && reads < maxReadsPerActivation; ++reads) {
        const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        processBuffer(buffer, n);
    }
    if (!m_pendingMoves.isEmpty() && !m_settleTimer.isActive())
        m_settleTimer.start();
}

void InotifyChangeLayer::processBuffer(const char *data, qsizetype size)
{
    qsizetype offset = 0;
    while (offset + qsizetype(sizeof(inotify_event)) <= size) {
        inotify_event event;
        std::memcpy(&event, data + offset, sizeof event);
        const char *name = data + offset + sizeof(inotify_event);
        const qsizetype room = std::min<qsizetype>(event.len, size - offset - qsizetype(sizeof(inotify_event)));
        // The name field is padded with NULs to its length.
        processEvent(event.wd, event.mask, event.cookie, std::string_view(name, ::strnlen(name, size_t(room))));
        offset += qsizetype(sizeof(inotify_event)) + event.len;
    }
}

void InotifyChangeLayer::processEvent(int wd, quint32 mask, quint32 cookie, std::string_view name)
{
    if (mask & IN_Q_OVERFLOW) {
        // Events were lost: every registration's folder needs a full re-read,
        // and the trees are walked again since new folders may lack watches.
        settleMovesNow();
        for (const auto &[id, reg] : m_regs) {
            if (reg.alive)
                post(reg, change(Kind::Rescan, reg.root, true));
        }
        for (auto it = m_nodes.begin(); it != m_nodes.end(); ++it)
            it->complete = false;
        std::vector<Path> roots;
        for (const auto &[id, reg] : m_regs) {
            if (reg.alive && reg.recursive)
                roots.push_back(reg.root);
        }
        for (const Path &root : roots) {
            m_limitHit = false;
            walk(root, true, false);
        }
        return;
    }

    const auto found = m_nodes.constFind(wd);
    if (found == m_nodes.cend())
        return;
    const Path folder = found->path;
    const bool folderComplete = found->complete;

    if (mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) {
        endRegistrationsRootedAt(folder);
        return;
    }
    if (mask & IN_IGNORED) {
        endRegistrationsRootedAt(folder);
        forgetNode(wd);
        return;
    }
    if (name.empty())
        return;

    const bool isDir = mask & IN_ISDIR;
    const Path full = join(folder, name);

    if (mask & IN_CREATE) {
        report(folder, change(Kind::Created, full, isDir));
        // The folder may have been filled before its watch existed: the walk
        // reports what is already in it.
        if (isDir && folderComplete)
            adoptFolder(full, true);
    } else if (mask & IN_DELETE) {
        forgetChangesAt(full, isDir);
        report(folder, change(Kind::Removed, full, isDir));
    } else if (mask & IN_MOVED_FROM) {
        m_pendingMoves.append(PendingMove{cookie, full, isDir});
    } else if (mask & IN_MOVED_TO) {
        qsizetype pair = -1;
        for (qsizetype i = 0; i < m_pendingMoves.size(); ++i) {
            if (m_pendingMoves.at(i).cookie == cookie) {
                pair = i;
                break;
            }
        }
        if (pair < 0) {
            // Moved in from outside the watched folders.
            report(folder, change(Kind::Created, full, isDir));
            if (isDir && folderComplete)
                adoptFolder(full, false);
            return;
        }
        const PendingMove from = m_pendingMoves.takeAt(pair);
        forgetChangesAt(from.path, isDir);
        const Path fromFolder = parentOf(from.path);
        const FolderChange renamed = change(Kind::Renamed, from.path, isDir, full);
        // The program's own rename (a picture moved into place) is no news.
        if (!isOwn(renamed)) {
            for (const auto &[id, reg] : m_regs) {
                const bool before = covers(reg, fromFolder);
                const bool after = covers(reg, folder);
                if (before && after)
                    post(reg, renamed);
                else if (before)
                    post(reg, change(Kind::Removed, from.path, isDir));
                else if (after)
                    post(reg, change(Kind::Created, full, isDir));
            }
        }
        if (isDir) {
            // The watches below the folder go with it.
            renameNodes(from.path, full);
            if (folderComplete)
                adoptFolder(full, false);
            else
                scheduleCleanup();
        }
    } else if (mask & (IN_CLOSE_WRITE | IN_MODIFY | IN_ATTRIB)) {
        noteChange(full, isDir);
    }
}

void InotifyChangeLayer::adoptFolder(const Path &path, bool reportContents)
{
    m_limitHit = false;
    if (!walk(path, false, reportContents)) {
        markAncestorsIncomplete(path);
        // Part of the new folder has no watch (the system's limit): whoever
        // shows it has to read it.
        report(parentOf(path), change(Kind::Rescan, path, true));
    }
}

void InotifyChangeLayer::noteChange(const Path &path, bool isDir)
{
    if (m_ownWrites->isOwn(sheafline::toQString(NativeFileName(path))))
        return;
    if (m_changed.insert(path).second)
        m_changes.push_back(PendingChange{path, isDir});
    if (!m_changesPendingSince.isValid())
        m_changesPendingSince.start();
    // Wait for the writes to pause, but not beyond the longest delay: a file
    // that is written on and on still shows its growth now and then.
    const qint64 left = changeLongestMs - m_changesPendingSince.elapsed();
    m_changeTimer.start(int(std::clamp<qint64>(left, 0, changeQuietMs)));
}

void InotifyChangeLayer::forgetChangesAt(const Path &path, bool isDir)
{
    if (m_changed.empty())
        return;
    if (!isDir) {
        if (m_changed.erase(path))
            std::erase_if(m_changes, [&](const PendingChange &c) { return c.path == path; });
        return;
    }
    std::erase_if(m_changes, [&](const PendingChange &c) {
        if (!isAtOrUnder(c.path, path))
            return false;
        m_changed.erase(c.path);
        return true;
    });
}

void InotifyChangeLayer::sendChanges()
{
    const std::vector<PendingChange> changes = std::exchange(m_changes, {});
    m_changed.clear();
    m_changesPendingSince.invalidate();
    for (const PendingChange &c : changes) {
        // Only what is there: a file written and removed since is reported
        // removed, and an unnamed file (O_TMPFILE, which the kernel names
        // "#<inode>" until it is linked in under its real name) never was.
        struct stat st {};
        if (::lstat(c.path.c_str(), &st) != 0)
            continue;
        report(parentOf(c.path), change(Kind::Changed, c.path, c.isDir));
    }
}

void InotifyChangeLayer::settleMoves()
{
    // A "moved to" still in the queue pairs first.
    if (m_readingEnabled && m_fd >= 0)
        readEvents();
    settleMovesNow();
    m_settleTimer.stop();
}

void InotifyChangeLayer::settleMovesNow()
{
    const QList<PendingMove> moves = std::exchange(m_pendingMoves, {});
    for (const PendingMove &move : moves) {
        // Moved out of every watched folder: for us it is gone.
        forgetChangesAt(move.path, move.isDir);
        report(parentOf(move.path), change(Kind::Removed, move.path, move.isDir));
        if (move.isDir)
            removeWatchesUnder(move.path);
    }
}
