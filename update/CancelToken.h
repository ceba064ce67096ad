#pragma once

#include <QObject>

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

// A request to stop that reaches work on another thread: cancel() (any
// thread) marks the token and calls, in their own threads, what the work
// running at that moment subscribed.  A cancelled token stays cancelled.
// Shared by the one who cancels and the work (it must outlive both's use).
class CancelToken
{
public:
    CancelToken() = default;
    CancelToken(const CancelToken &) = delete;
    CancelToken &operator=(const CancelToken &) = delete;

    void cancel();
    bool isCancelled() const { return m_cancelled.load(std::memory_order_acquire); }

    // While it lives, cancel() queues `onCancel` to `context`'s thread (the
    // call is dropped when `context` is gone by then).  Made after the token
    // was cancelled, it queues the call at once.  Made and destroyed on
    // `context`'s thread, which must outlive it.
    class Subscription
    {
    public:
        Subscription() = default;
        Subscription(const CancelToken *token, QObject *context, std::function<void()> onCancel);
        ~Subscription();
        Subscription(const Subscription &) = delete;
        Subscription &operator=(const Subscription &) = delete;

    private:
        CancelToken *m_token = nullptr;
    };

private:
    struct Entry
    {
        const Subscription *owner;
        QObject *context;
        std::function<void()> onCancel;
    };

    std::atomic_bool m_cancelled{false};
    std::mutex m_mutex;
    std::vector<Entry> m_entries;
};
