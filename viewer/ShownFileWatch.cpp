#include "viewer/ShownFileWatch.h"

#include "viewer/PdfFileEnd.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <functional>

namespace {

// How many more rests a changed file that is not yet written to its end gets
// before it is told of as it is (as broken, most likely).
constexpr int unfinishedRests = 6;

std::atomic<int> g_threads{0};

} // namespace

// The watch of one file, on a thread of its own: made there, it owns the
// file-system watcher and the settle timer.
class ShownFileWatch::Follower : public QObject
{
public:
    using Tell = std::function<void()>;

    Follower(QString path, std::optional<FileStamp> stamp, int settleMs, Tell tell)
        : m_path(std::move(path)), m_initial(stamp), m_settleMs(settleMs), m_tell(std::move(tell))
    {
    }

    // On the follower's thread, first thing.
    void begin()
    {
        m_watcher = new QFileSystemWatcher(this);
        m_timer = new QTimer(this);
        m_timer->setSingleShot(true);
        m_timer->setInterval(m_settleMs);
        connect(m_watcher, &QFileSystemWatcher::fileChanged, this, [this] { onChange(true); });
        // Other files of the folder may change all the time (a download in
        // progress): they only ever start the wait.
        connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, [this] { onChange(false); });
        connect(m_timer, &QTimer::timeout, this, [this] { settle(); });
        // Size, write time and change time: a file put in place by a rename
        // keeps its time of writing, the time of its entry's change moves all
        // the same.
        m_state = m_initial ? *m_initial : FileStamp::of(m_path);
        // The folder too: a file replaced (or deleted and made again) is a new
        // file the watch on the old one does not see.
        m_watcher->addPath(QFileInfo(m_path).absolutePath());
        if (m_state.exists)
            m_watcher->addPath(m_path);
        // A change between the caller's look-up and the watch: the watch
        // never heard of it, the file tells.
        if (m_initial && FileStamp::of(m_path) != m_state)
            m_timer->start();
    }

private:
    void onChange(bool itself)
    {
        // A replaced file drops out of the watch; the new one at the path is watched again.
        if (!m_watcher->files().contains(m_path) && QFileInfo::exists(m_path))
            m_watcher->addPath(m_path);
        if (itself || !m_timer->isActive())
            m_timer->start();
    }

    void settle()
    {
        const FileStamp now = FileStamp::of(m_path);
        if (now == m_state)
            return;
        // A file still being written would show only some of its pages, and the
        // place kept for the next version would be taken from those.
        if (now.exists && !fileEndsLikeWholePdf(m_path) && m_unfinishedRests < unfinishedRests) {
            ++m_unfinishedRests;
            m_timer->start();
            return;
        }
        m_unfinishedRests = 0;
        m_state = now;
        m_tell();
    }

    QString m_path;
    std::optional<FileStamp> m_initial;
    int m_settleMs;
    Tell m_tell;
    QFileSystemWatcher *m_watcher = nullptr;
    QTimer *m_timer = nullptr;
    FileStamp m_state;
    int m_unfinishedRests = 0; // rests given to a changed file not yet written to its end
};

ShownFileWatch::ShownFileWatch(QObject *parent, int settleMs) : QObject(parent), m_settleMs(settleMs) {}

ShownFileWatch::~ShownFileWatch()
{
    stopFollowing();
}

int ShownFileWatch::threadsRunning()
{
    return g_threads.load();
}

void ShownFileWatch::watch(const QString &path)
{
    follow(path, std::nullopt);
}

void ShownFileWatch::watch(const QString &path, const FileStamp &stamp)
{
    follow(path, stamp);
}

void ShownFileWatch::stopFollowing()
{
    ++m_generation;
    if (!m_thread)
        return;
    // The follower goes with its thread's loop; the thread object once it
    // has ended.  Nothing waits for a thread stuck on a share.
    m_thread = nullptr;
    // Queued: a follower still starting (or stuck on a share) ends once it
    // gets to its loop.
    QMetaObject::invokeMethod(std::exchange(m_follower, nullptr), [] { QThread::currentThread()->quit(); },
                              Qt::QueuedConnection);
}

void ShownFileWatch::follow(const QString &path, std::optional<FileStamp> stamp)
{
    stopFollowing();
    m_path = path;
    if (path.isEmpty())
        return;
    const quint64 generation = m_generation;
    QPointer<ShownFileWatch> self(this);
    auto *follower = new Follower(path, stamp, m_settleMs, [self, generation, path] {
        // Told on this object's thread, and only while the follower is the current one.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, generation, path] {
                if (self && self->m_generation == generation && self->m_path == path)
                    emit self->changed(path);
            },
            Qt::QueuedConnection);
    });
    auto *thread = new QThread;
    thread->setObjectName(QStringLiteral("ShownFileWatch"));
    follower->moveToThread(thread);
    connect(thread, &QThread::started, follower, &Follower::begin);
    connect(thread, &QThread::finished, follower, &QObject::deleteLater);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    connect(thread, &QThread::started, thread, [] { ++g_threads; }, Qt::DirectConnection);
    connect(thread, &QThread::finished, thread, [] { --g_threads; }, Qt::DirectConnection);
    m_thread = thread;
    m_follower = follower;
    thread->start();
}
