#pragma once

#include "update/UpdateCheck.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class CancelToken;
class DownloadProgress;
class UpdateJobThread;

// One update check (and the package's download) off the UI thread.
//
// The work runs on a thread of its own, where the downloads make their own
// network manager; what it reports arrives as signals on the thread that
// made the job (the UI thread).  finished() comes exactly once for a job
// that was started, when its thread is done; a job that was cancelled
// finishes with the outcome Cancelled, whatever its work returned.
//
// cancel() stops the work at once: the download under way is aborted in its
// thread, nothing more is fetched, a partial file is removed and nothing
// half-written is kept.  The time limits are the work's own (UpdateTimeouts).
//
// Destroying the job cancels it and returns without waiting: a thread still
// winding down (an aborted download, a package being verified) ends by
// itself and is collected then, at the latest when the application object
// goes.  The work must therefore own everything it uses.
//
// Made and used on the UI thread (any thread with an event loop).
class UpdateJob : public QObject
{
    Q_OBJECT
public:
    // What the work is given on its thread: the cancel request (which its
    // downloads honour) and where to report the package's download.
    struct Context
    {
        const CancelToken &cancel;
        DownloadProgress &progress;
    };
    using Work = std::function<UpdateCheck(Context &context)>;

    explicit UpdateJob(Work work, QObject *parent = nullptr);
    ~UpdateJob() override;

    // Starts the work on its thread (once; later calls do nothing).
    void start();
    // Stops it (see above); finished() still comes, with Cancelled.
    void cancel();

    bool isStarted() const { return m_started; }
    // Started and finished() not yet emitted.
    bool isRunning() const { return m_started && !m_finished; }
    bool isCancelled() const;

signals:
    // The package's download began (the file's name), went on (`total` is
    // -1 while unknown) and ended.  None come after cancel().
    void downloadStarted(const QString &fileName);
    void downloadProgress(qint64 received, qint64 total);
    void downloadFinished();
    // The outcome, once.
    void finished(const UpdateCheck &result);

private:
    void threadDone(const UpdateCheck &result);

    Work m_work;
    std::shared_ptr<CancelToken> m_cancel;
    UpdateJobThread *m_thread = nullptr;
    bool m_started = false;
    bool m_finished = false;
};
