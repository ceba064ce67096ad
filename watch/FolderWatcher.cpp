#include "watch/FolderWatcher.h"

#include "base/PathRules.h"

#include <QCoreApplication>
#include <QPointer>
#include <QScopeGuard>

using sheafline::FolderChange;

// The object the layer posts the reports to, one per registration.
// Deleting it drops the reports still queued for it: what the layer sent for
// an earlier watch never reaches a later one.
class FolderWatcher::Receiver : public QObject
{
public:
    explicit Receiver(FolderWatcher *watcher)
        : m_watcher(watcher)
    {
    }
    void detach() { m_watcher = nullptr; }

protected:
    bool event(QEvent *e) override
    {
        if (e->type() == changeNotifyEventType()) {
            if (m_watcher)
                m_watcher->deliver(static_cast<const ChangeReportEvent *>(e)->change());
            return true;
        }
        return QObject::event(e);
    }

private:
    FolderWatcher *m_watcher;
};

FolderWatcher::FolderWatcher(FolderChangeLayer &layer, QObject *parent)
    : QObject(parent)
    , m_layer(&layer)
{
    qRegisterMetaType<sheafline::FolderChange>();
}

FolderWatcher::~FolderWatcher()
{
    stop();
}

bool FolderWatcher::watch(const QString &folder)
{
    stop();
    m_folder = folder;
    // The root keeps its delimiter; any other folder is registered without
    // a trailing one.
    const QString path = sheafline::withoutTrailingDelimiter(folder);
    if (path.isEmpty())
        return false;
    m_receiver = new Receiver(this);
    const FolderChangeLayer::Registration reg = m_layer->registerFolder(m_receiver, path, true);
    m_id = reg.id;
    if (m_id == 0)
        releaseReceiver();
    return m_id != 0 && reg.complete;
}

void FolderWatcher::stop()
{
    releaseReceiver();
    if (m_id != 0) {
        m_layer->deregisterFolder(m_id);
        m_id = 0;
    }
}

void FolderWatcher::setLayer(FolderChangeLayer &layer)
{
    stop();
    m_layer = &layer;
}

void FolderWatcher::releaseReceiver()
{
    if (!m_receiver)
        return;
    Receiver *receiver = std::exchange(m_receiver, nullptr);
    receiver->detach();
    QCoreApplication::removePostedEvents(receiver);
    // Inside a delivery the receiver is still handling the report that
    // called us; it goes when that handling has returned.
    if (m_delivering > 0)
        receiver->deleteLater();
    else
        delete receiver;
}

void FolderWatcher::deliver(const FolderChange &change)
{
    const bool mayRepeat = change.kind != FolderChange::Kind::Changed && change.kind != FolderChange::Kind::Rescan;
    if (mayRepeat && m_last && *m_last == change)
        return;
    m_last = change;
    // A slot may stop, restart or even delete this watcher; only the
    // watcher's own fields are used afterwards, and only while it lives.
    ++m_delivering;
    QPointer<FolderWatcher> self(this);
    // A throwing slot leaves the count as it found it.
    const auto delivered = qScopeGuard([&] {
        if (self)
            --m_delivering;
    });
    emit changed(change);
}
