#include "browse/FolderRead.h"

#include <QMetaObject>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

namespace {
std::atomic<int> g_running{0};
// How many times its wait a receiver waits at most for the work's thread to start.
constexpr int kStartTurns = 8;
} // namespace

int FolderRead::running()
{
    return g_running.load();
}

struct FolderRead::Feed::State
{
    std::mutex mutex;
    std::condition_variable done;
    std::deque<Piece> pieces;
    QObject *receiver = nullptr; // cleared by cancel(), under the mutex
    bool cancelled = false;
    bool workReturned = false;
    bool callQueued = false;
    // When the work's thread first ran: a receiver's wait counts from there.
    std::optional<std::chrono::steady_clock::time_point> workStarted;

    // Receiver's thread: runs what the work has posted so far.
    void runPieces()
    {
        std::deque<Piece> batch;
        {
            std::lock_guard lock(mutex);
            callQueued = false;
            if (cancelled)
                return;
            batch.swap(pieces);
        }
        for (Piece &piece : batch) {
            // A piece may cancel its own read (one that starts the next read,
            // say): the rest of the batch then goes too.
            {
                std::lock_guard lock(mutex);
                if (cancelled)
                    return;
            }
            piece();
        }
    }
};

bool FolderRead::Feed::post(Piece piece)
{
    return post(std::move(piece), false);
}

bool FolderRead::Feed::postPart(Piece piece)
{
    return post(std::move(piece), true);
}

bool FolderRead::Feed::post(Piece piece, bool wakeWaiter)
{
    const std::shared_ptr<State> state = m_state;
    std::lock_guard lock(state->mutex);
    if (state->cancelled)
        return false;
    state->pieces.push_back(std::move(piece));
    if (wakeWaiter)
        state->done.notify_all();
    if (!state->callQueued) {
        state->callQueued = true;
        // Under the mutex: cancel() clears the receiver before the receiver
        // goes, so the call is never queued on an object being destroyed.
        // A call still queued when the receiver dies is dropped with it.
        QMetaObject::invokeMethod(state->receiver, [state] { state->runPieces(); }, Qt::QueuedConnection);
    }
    return true;
}

bool FolderRead::Feed::cancelled() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->cancelled;
}

FolderRead::FolderRead(std::shared_ptr<Feed::State> state) : m_state(std::move(state)) {}

FolderRead::~FolderRead()
{
    cancel();
}

std::shared_ptr<FolderRead> FolderRead::start(QObject *receiver, Work work)
{
    auto state = std::make_shared<Feed::State>();
    state->receiver = receiver;
    ++g_running;
    std::thread([state, work = std::move(work)] {
        {
            std::lock_guard lock(state->mutex);
            state->workStarted = std::chrono::steady_clock::now();
            state->done.notify_all();
        }
        Feed feed(state);
        work(feed);
        --g_running;
        std::lock_guard lock(state->mutex);
        state->workReturned = true;
        state->done.notify_all();
    }).detach();
    return std::shared_ptr<FolderRead>(new FolderRead(std::move(state)));
}

void FolderRead::cancel()
{
    std::lock_guard lock(m_state->mutex);
    m_state->cancelled = true;
    m_state->receiver = nullptr;
    m_state->pieces.clear();
}

bool FolderRead::isCancelled() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->cancelled;
}

bool FolderRead::isFinished() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->workReturned && m_state->pieces.empty();
}

bool FolderRead::waitFinished(int ms)
{
    // Keep the state alive: a piece may drop the last handle to this read.
    const std::shared_ptr<Feed::State> state = m_state;
    const auto finished = [&] { return state->workReturned && state->pieces.empty() && !state->cancelled; };
    // The time counts from the work's start: on a busy machine a new thread
    // may wait a while for its turn, and the work has not had its `ms` yet.
    // Where the work never gets a turn, the wait ends all the same.
    const auto waitFor = std::chrono::milliseconds(ms);
    std::chrono::steady_clock::time_point deadline;
    {
        std::unique_lock lock(state->mutex);
        const auto latest = std::chrono::steady_clock::now() + kStartTurns * waitFor;
        state->done.wait_until(lock, latest, [&] { return state->workStarted || state->cancelled; });
        deadline = std::min(latest, state->workStarted.value_or(latest) + waitFor);
    }
    for (;;) {
        {
            std::unique_lock lock(state->mutex);
            state->done.wait_until(lock, deadline, [&] {
                return state->workReturned || state->cancelled || !state->pieces.empty();
            });
            if (state->cancelled || state->pieces.empty())
                return finished();
        }
        // A part runs as it comes (with the pieces before it): the receiver
        // takes it in while the work reads the next.
        state->runPieces();
        if (std::chrono::steady_clock::now() >= deadline) {
            std::lock_guard lock(state->mutex);
            return finished();
        }
    }
}
