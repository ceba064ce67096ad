#include "update/CancelToken.h"

#include <QMetaObject>

void CancelToken::cancel()
{
    const std::lock_guard lock(m_mutex);
    if (m_cancelled.exchange(true, std::memory_order_acq_rel))
        return;
    // Queued, under the lock: a subscription that ends meanwhile waits, and
    // an event posted to a context that is then destroyed is dropped with it.
    for (const Entry &entry : m_entries)
        QMetaObject::invokeMethod(entry.context, entry.onCancel, Qt::QueuedConnection);
}

CancelToken::Subscription::Subscription(const CancelToken *token, QObject *context, std::function<void()> onCancel)
    : m_token(const_cast<CancelToken *>(token))
{
    if (!m_token)
        return;
    const std::lock_guard lock(m_token->m_mutex);
    if (m_token->isCancelled()) {
        QMetaObject::invokeMethod(context, std::move(onCancel), Qt::QueuedConnection);
        m_token = nullptr;
        return;
    }
    m_token->m_entries.push_back({this, context, std::move(onCancel)});
}

CancelToken::Subscription::~Subscription()
{
    if (!m_token)
        return;
    const std::lock_guard lock(m_token->m_mutex);
    std::erase_if(m_token->m_entries, [this](const Entry &entry) { return entry.owner == this; });
}
