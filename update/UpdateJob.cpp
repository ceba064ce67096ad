#include "update/UpdateJob.h"

#include "update/CancelToken.h"
#include "update/DownloadProgress.h"

#include <QCoreApplication>
#include <QList>
#include <QPointer>
#include <QThread>

// The job's thread.  The object itself lives on the job's thread (the UI
// thread); its signals, emitted from run(), reach the job queued.
class UpdateJobThread final : public QThread
{
    Q_OBJECT
public:
    UpdateJobThread(UpdateJob::Work work, std::shared_ptr<CancelToken> cancel)
        : m_work(std::move(work)), m_cancel(std::move(cancel))
    {
    }

signals:
    void downloadStarted(const QString &fileName);
    void downloadProgress(qint64 received, qint64 total);
    void downloadFinished();
    void done(const UpdateCheck &result);

protected:
    void run() override
    {
        // The download's progress, passed on as signals; the cancel button
        // of the window's dialog goes to the job, not through here.
        class Relay final : public DownloadProgress
        {
        public:
            explicit Relay(UpdateJobThread *thread) : m_thread(thread) {}
            void start(const QString &fileName, std::function<void()>) override
            {
                emit m_thread->downloadStarted(fileName);
            }
            void update(qint64 received, qint64 total) override { emit m_thread->downloadProgress(received, total); }
            void finish() override { emit m_thread->downloadFinished(); }

        private:
            UpdateJobThread *m_thread;
        } relay(this);
        UpdateJob::Context context{*m_cancel, relay};
        UpdateCheck result = m_work(context);
        // Whatever the work holds goes on this thread, before the job hears.
        m_work = nullptr;
        emit done(result);
    }

private:
    UpdateJob::Work m_work;
    std::shared_ptr<CancelToken> m_cancel;
};

namespace {

// Threads of jobs destroyed while they still ran.  Each deletes itself when
// it ends; those still there when the application object goes are waited
// for (cancelled, they only finish what is local) so that none outlives it.
QList<QPointer<QThread>> &leftThreads()
{
    static QList<QPointer<QThread>> threads;
    return threads;
}

void collectLeftThreads()
{
    for (const QPointer<QThread> &thread : std::exchange(leftThreads(), {})) {
        if (thread) {
            thread->wait();
            delete thread.data();
        }
    }
}

void leaveRunning(QThread *thread)
{
    static const bool registered = [] {
        qAddPostRoutine(collectLeftThreads);
        return true;
    }();
    Q_UNUSED(registered);
    leftThreads().removeIf([](const QPointer<QThread> &t) { return t.isNull(); });
    leftThreads().append(thread);
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
}

} // namespace

UpdateJob::UpdateJob(Work work, QObject *parent)
    : QObject(parent), m_work(std::move(work)), m_cancel(std::make_shared<CancelToken>())
{
    qRegisterMetaType<UpdateCheck>();
}

UpdateJob::~UpdateJob()
{
    if (!m_thread)
        return;
    m_cancel->cancel();
    disconnect(m_thread, nullptr, this, nullptr);
    // Once it has reported, the thread only returns.
    if (m_finished || m_thread->isFinished()) {
        m_thread->wait();
        delete m_thread;
    } else {
        leaveRunning(m_thread);
    }
}

void UpdateJob::start()
{
    if (m_started)
        return;
    m_started = true;
    m_thread = new UpdateJobThread(std::move(m_work), m_cancel);
    m_work = nullptr;
    connect(m_thread, &UpdateJobThread::downloadStarted, this, [this](const QString &fileName) {
        if (!isCancelled())
            emit downloadStarted(fileName);
    });
    connect(m_thread, &UpdateJobThread::downloadProgress, this, [this](qint64 received, qint64 total) {
        if (!isCancelled())
            emit downloadProgress(received, total);
    });
    connect(m_thread, &UpdateJobThread::downloadFinished, this, [this] {
        if (!isCancelled())
            emit downloadFinished();
    });
    connect(m_thread, &UpdateJobThread::done, this, &UpdateJob::threadDone);
    m_thread->start();
}

void UpdateJob::cancel()
{
    m_cancel->cancel();
}

bool UpdateJob::isCancelled() const
{
    return m_cancel->isCancelled();
}

void UpdateJob::threadDone(const UpdateCheck &result)
{
    if (m_finished)
        return;
    m_finished = true;
    UpdateCheck told = result;
    if (isCancelled()) {
        told.outcome = UpdateCheck::Outcome::Cancelled;
        told.refusal = UpdateCheck::Refusal::None;
    }
    emit finished(told);
}

#include "UpdateJob.moc"
