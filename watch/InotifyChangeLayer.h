#pragma once

#include "base/NativeFileName.h"
#include "watch/FolderChangeLayer.h"
#include "watch/OwnWrites.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <map>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class QSocketNotifier;

// Folder change notification on Linux inotify.  One descriptor serves every
// registration; it is read on the owning (UI) thread through a
// QSocketNotifier, so reports reach their receivers through the event loop.
//
// Paths are kept as the file system's bytes: a name the kernel reports goes
// into the FolderChange as it came, whether or not it is valid UTF-8.
//
// Watches are kept as a cache across registrations: ending a registration
// only schedules the removal of watches that no registration needs, which
// runs when control returns to the event loop.  A rebuild that stops and
// restarts the watcher once per folder therefore walks the tree at most once.
// When no registration is left at that point, the descriptor is closed.
//
// A file's writes and attribute changes are collected and reported as one
// Changed per file once they have paused for a short while (at the latest a
// second after the first), to whatever registration then covers the file: a
// burst of writes is one report, a file written on and on is reported now and
// then, and a write that ends while a watcher restarts is not lost.  A file
// removed or renamed meanwhile, or not there when the report is due, is not
// reported as changed.
//
// A folder made in the tree is watched at once, and what it already holds
// is reported as created.  A folder the layer cannot watch (the system's
// watch limit) is reported as Rescan; a lost queue (IN_Q_OVERFLOW) is a
// Rescan of every registered folder.
//
// The program's own writes (announced to ownWrites()) are left out: no
// report names an announced path.
//
// Not thread-safe: use it on the thread that created it (ownWrites() is).
class InotifyChangeLayer : public QObject, public FolderChangeLayer
{
    Q_OBJECT
public:
    explicit InotifyChangeLayer(QObject *parent = nullptr);
    ~InotifyChangeLayer() override;

    // Where the program announces the paths it writes itself (shared: a
    // writer may keep it beyond the layer).
    const std::shared_ptr<OwnWrites> &ownWrites() const { return m_ownWrites; }

    Registration registerFolder(QObject *receiver, const QString &folder, bool recursive) override;
    void deregisterFolder(quint32 id) override;

    // The inotify descriptor, -1 while closed (diagnostics and tests).
    int descriptor() const { return m_fd; }
    // True when `folder` (a clean path) has a watch of its own.
    bool isWatched(const QString &folder) const;
    // True when the last registration (or folder adopted since) ran into
    // the system's watch limit.
    bool watchLimitReached() const { return m_limitHit; }
    // Number of folders currently watched.
    int watchCount() const { return int(m_nodes.size()); }
    // Stops (false) or resumes (true) reading the descriptor; while stopped,
    // the kernel queues events (and may overflow).  For tests.
    void setReadingEnabled(bool enabled);
    // True while a clean-up of unneeded watches is pending.
    bool hasPendingCleanup() const { return m_cleanupTimer.isActive(); }
    // Makes adding a watch fail as at the system's limit once `maxWatches`
    // folders are watched (-1: only the system's limit).  For tests.
    void setWatchLimitForTesting(int maxWatches) { m_testWatchLimit = maxWatches; }

private:
    using Path = sheafline::NativeString;
    struct Node
    {
        Path path;
        bool complete = false; // every folder below is watched too
    };
    struct Reg
    {
        QPointer<QObject> receiver;
        Path root;
        bool recursive = false;
        bool alive = true;
    };
    struct PendingMove
    {
        quint32 cookie = 0;
        Path path;
        bool isDir = false;
    };
    struct PendingChange
    {
        Path path;
        bool isDir = false;
    };

    bool ensureOpen();
    void closeDescriptor();
    void readEvents();
    void processBuffer(const char *data, qsizetype size);
    void processEvent(int wd, quint32 mask, quint32 cookie, std::string_view name);
    void settleMoves();
    void settleMovesNow();
    void adoptFolder(const Path &path, bool reportContents);
    void noteChange(const Path &path, bool isDir);
    void forgetChangesAt(const Path &path, bool isDir);
    void sendChanges();
    void cleanUp();
    void scheduleCleanup();

    int addWatch(const Path &path, bool followLink);
    bool walk(const Path &path, bool followLink, bool reportContents);
    // walk() for a folder whose watch `wd` has just been added.
    bool walkWatched(int wd, const Path &path, bool reportContents);
    void forgetNode(int wd);
    void removeWatchesUnder(const Path &path);
    void markAncestorsIncomplete(const Path &path);
    void renameNodes(const Path &from, const Path &to);

    bool covers(const Reg &reg, const Path &folder) const;
    bool isOwn(const sheafline::FolderChange &change) const;
    void report(const Path &folder, const sheafline::FolderChange &change);
    static void post(const Reg &reg, const sheafline::FolderChange &change);
    void endRegistrationsRootedAt(const Path &path);

    int m_fd = -1;
    QSocketNotifier *m_notifier = nullptr;
    bool m_readingEnabled = true;
    bool m_limitHit = false;
    int m_testWatchLimit = -1;
    QHash<int, Node> m_nodes;
    std::unordered_map<Path, int> m_wdByPath;
    std::map<quint32, Reg> m_regs;
    quint32 m_nextId = 1;
    QList<PendingMove> m_pendingMoves;
    QTimer m_settleTimer;
    QTimer m_cleanupTimer;
    std::vector<PendingChange> m_changes; // files written since the last send, first written first
    std::unordered_set<Path> m_changed;   // their paths
    QElapsedTimer m_changesPendingSince;
    QTimer m_changeTimer;
    std::shared_ptr<OwnWrites> m_ownWrites = std::make_shared<OwnWrites>();
};
