// The update check after start-up and ヘルプ > アップデート.  Both run the
// check off the UI thread (update/UpdateJob.h): the window answers meanwhile
// and tells the result over itself when it comes; the start-up's begins once
// the window shows its first page.  The logic and the texts live in update/.
#include "app/MainWindow.h"

#include "app/ErrorBox.h"
#include "app/MessageBoxes.h"
#include "app/ProgramServices.h"
#include "app/SysUpdate.h"
#include "base/Errors.h"
#include "update/DownloadProgress.h"
#include "update/UpdateJob.h"
#include "update/UpdateNotice.h"
#include "update/UpdateUi.h"
#include "update/WidgetUpdateUi.h"
#include "viewer/PdfViewer.h"
#include "watch/InotifyChangeLayer.h"
#include "watch/OwnWrites.h"

#include <QDir>
#include <QEvent>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include <memory>

namespace {

// The program's message box of `kind` with `window` as its parent; the
// result as MsgResult.
int showOver(QWidget *window, MsgKind kind, const QString &text)
{
    QPointer<QMessageBox> box = createMsgBox(kind, text);
    box->setParent(window, box->windowFlags());
    const int result = execMsgBox(box);
    delete box.data();
    return result;
}

// Shows `notice` over `window`; true only when it asked for confirmation
// and got OK.
bool showNotice(QWidget *window, const UpdateNotice &notice)
{
    switch (notice.kind) {
    case UpdateNotice::Kind::None:
        return false;
    case UpdateNotice::Kind::Info:
        showOver(window, MsgKind::Info, notice.text);
        return false;
    case UpdateNotice::Kind::Warning:
        showOver(window, MsgKind::Warning, notice.text);
        return false;
    case UpdateNotice::Kind::Confirm:
        return showOver(window, MsgKind::Confirm, notice.text) == MsgResultOk;
    }
    return false;
}

// Shows the package download of `job` in a progress display of `ui`, whose
// Cancel cancels the job.  The display goes when the download ends or the
// job does.
void showDownload(UpdateJob *job, UpdateUi &ui)
{
    const std::shared_ptr<DownloadProgress> progress = ui.createDownloadProgress();
    if (!progress)
        return;
    const QPointer<UpdateJob> cancellable = job;
    QObject::connect(job, &UpdateJob::downloadStarted, job, [progress, cancellable](const QString &fileName) {
        progress->start(fileName, [cancellable] {
            if (cancellable)
                cancellable->cancel();
        });
    });
    QObject::connect(job, &UpdateJob::downloadProgress, job,
                     [progress](qint64 received, qint64 total) { progress->update(received, total); });
    QObject::connect(job, &UpdateJob::downloadFinished, job, [progress] { progress->finish(); });
    QObject::connect(job, &UpdateJob::finished, job, [progress] { progress->finish(); });
}

// Runs `then` on `window`'s event loop once the window has been shown and
// has painted its first page (`shown`: the viewer's report, may be null), or
// kFirstPageWaitMs after it showed when no page comes.
class AfterFirstPage final : public QObject
{
public:
    static constexpr int kFirstPageWaitMs = 1500;

    AfterFirstPage(QWidget *window, PdfViewerEvents *shown, std::function<void()> then)
        : QObject(window), m_then(std::move(then))
    {
        window->installEventFilter(this);
        if (shown)
            connect(shown, &PdfViewerEvents::documentShown, this, [this] {
                if (m_visible)
                    fire();
            });
        m_wait.setSingleShot(true);
        connect(&m_wait, &QTimer::timeout, this, &AfterFirstPage::fire);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == parent() && event->type() == QEvent::Show && !m_visible) {
            m_visible = true;
            m_wait.start(kFirstPageWaitMs);
        }
        return false;
    }

private:
    void fire()
    {
        if (!m_then)
            return;
        parent()->removeEventFilter(this);
        m_wait.stop();
        QTimer::singleShot(0, parent(), std::exchange(m_then, nullptr));
        deleteLater();
    }

    std::function<void()> m_then;
    QTimer m_wait;
    bool m_visible = false;
};

} // namespace

TSysUpdateModule &MainWindow::updates()
{
    if (!m_updates) {
        m_updates = std::make_unique<TSysUpdateModule>(m_services.store(), m_services.programPaths(),
                                                       m_services.updater(), m_updateUi.get());
        // The work folder is the program's own: what the updater writes
        // there is no change on disk (it may lie under the root folder).
        if (!m_updates->RunPath.isEmpty())
            m_services.changeLayer().ownWrites()->claim(QDir::cleanPath(m_updates->RunPath));
    }
    return *m_updates;
}

void MainWindow::startUpdateCheck(bool command)
{
    UpdateJob *job = updates().UpdateChk();
    showDownload(job, updates().Ui());
    connect(job, &UpdateJob::finished, this, [this, command](const UpdateCheck &result) {
        // After the job's signal has returned: a box runs a loop of its own.
        QTimer::singleShot(0, this, [this, command, result] {
            try {
                if (!command) {
                    showNotice(this, startupNotice(result));
                    return;
                }
                if (!showNotice(this, commandNotice(result)))
                    return;
                // On success the program ends through its normal shutdown and
                // the script restarts it; otherwise it goes on and says why.
                const UpdateStart start = updates().RunUpdate();
                if (!start.started)
                    showOver(this, MsgKind::Warning, start.failure);
            } catch (const AppError &e) {
                showErrorBox(e.message());
            }
        });
    });
}

void MainWindow::checkForUpdateAtStart()
{
    // Once the window shows its first page: the check then takes nothing
    // from it.  A settings store that fails is told in the error box.
    const auto start = [this] {
        try {
            startUpdateCheck(false);
        } catch (const AppError &e) {
            onStoreFailed(e.message());
        }
    };
    if (isVisible()) {
        QTimer::singleShot(0, this, start);
        return;
    }
    new AfterFirstPage(this, m_viewer ? &m_viewer->events() : nullptr, start);
}

void MainWindow::onUpdateTriggered()
{
    startUpdateCheck(true);
}
