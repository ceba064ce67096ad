#include "viewer/FileLookUp.h"

#include <QCoreApplication>
#include <QPointer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace {
std::atomic<int> g_running{0};
// How many times its wait a receiver waits at most for the look-up's thread to start.
constexpr int kStartTurns = 4;
} // namespace

struct FileLookUp::State
{
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<std::chrono::steady_clock::time_point> started;
    std::optional<FileStamp> stamp;
    bool cancelled = false;
    bool answered = false;
    Answer answer;
    QPointer<QObject> receiver;

    // Receiver's thread: runs the answer, once.
    void deliver()
    {
        FileStamp result;
        {
            std::lock_guard lock(mutex);
            if (cancelled || answered || !stamp || !receiver)
                return;
            answered = true;
            result = *stamp;
        }
        // The answer may start the next look-up and drop this one's handle.
        const Answer run = std::move(answer);
        run(result);
    }
};

int FileLookUp::running()
{
    return g_running.load();
}

std::unique_ptr<FileLookUp> FileLookUp::start(QObject *receiver, const QString &path, Answer answer, LookUp lookUp)
{
    auto state = std::make_shared<State>();
    state->answer = std::move(answer);
    state->receiver = receiver;
    if (!lookUp)
        lookUp = &FileStamp::of;
    ++g_running;
    std::thread([state, path, lookUp = std::move(lookUp)] {
        {
            std::lock_guard lock(state->mutex);
            state->started = std::chrono::steady_clock::now();
        }
        state->changed.notify_all();
        const FileStamp stamp = lookUp(path);
        {
            std::lock_guard lock(state->mutex);
            state->stamp = stamp;
        }
        state->changed.notify_all();
        // The application object lives as long as any receiver can; the
        // answer checks there that its receiver still does.
        if (QCoreApplication *app = QCoreApplication::instance())
            QMetaObject::invokeMethod(app, [state] { state->deliver(); }, Qt::QueuedConnection);
        --g_running;
    }).detach();
    return std::unique_ptr<FileLookUp>(new FileLookUp(std::move(state)));
}

FileLookUp::~FileLookUp()
{
    cancel();
}

bool FileLookUp::waitAnswered(int ms)
{
    {
        std::unique_lock lock(m_state->mutex);
        const auto waitFor = std::chrono::milliseconds(ms);
        const auto latest = std::chrono::steady_clock::now() + kStartTurns * waitFor;
        m_state->changed.wait_until(lock, latest, [&] { return m_state->started.has_value(); });
        const auto deadline = std::min(latest, m_state->started.value_or(latest) + waitFor);
        m_state->changed.wait_until(lock, deadline, [&] { return m_state->stamp.has_value(); });
        if (!m_state->stamp)
            return false;
    }
    m_state->deliver();
    return isAnswered();
}

bool FileLookUp::isAnswered() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->answered;
}

void FileLookUp::cancel()
{
    std::lock_guard lock(m_state->mutex);
    m_state->cancelled = true;
    m_state->answer = nullptr;
}
