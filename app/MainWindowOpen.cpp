// Folders and documents that come to the main window from outside: a second
// start's hand-over, a drop from a file manager, and what start-up could not
// take from the command line.
#include "app/MainWindow.h"

#include "app/CommandLine.h"
#include "app/MessageBoxes.h"
#include "app/Session.h"
#include "browse/FolderSearch.h"

#include <QApplication>
#include <QDialog>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QUrl>

namespace {

// The first local item among the dragged ones that may be a PDF or a
// folder, by its name alone: the file system is asked once it is dropped, on
// the session's worker (a share that hangs must not hold up the drag).
QString droppedPath(const QMimeData *data)
{
    if (!data || !data->hasUrls())
        return {};
    for (const QUrl &url : data->urls()) {
        if (!url.isLocalFile())
            continue;
        const QString path = url.toLocalFile();
        const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        if (dot <= 0 || name.mid(dot + 1).compare(QLatin1String("pdf"), Qt::CaseInsensitive) == 0)
            return path;
    }
    return {};
}

} // namespace

void MainWindow::whenNoDialog(std::function<void()> apply)
{
    QWidget *modal = QApplication::activeModalWidget();
    auto *dialog = qobject_cast<QDialog *>(modal);
    if (!dialog) {
        apply();
        return;
    }
    connect(dialog, &QDialog::finished, this, [this, apply = std::move(apply)] {
        // Once the dialog's own loop has ended.
        QMetaObject::invokeMethod(this, [this, apply] { whenNoDialog(apply); }, Qt::QueuedConnection);
    }, Qt::SingleShotConnection);
    // A rename dialog open now would rename in a folder no longer shown.
    if (dialog == m_renameDialog)
        dialog->reject();
}

void MainWindow::openHandedOver(const QStringList &paths)
{
    bringToFront();
    if (paths.isEmpty())
        return;
    const QString path = paths.first();
    whenNoDialog([this, path] {
        // The hand-over shows another place: a search of the old one ends.
        if (m_search && m_search->isOpen())
            m_search->close();
        m_session.openFromOutside(path);
        giveListTheKeyboard();
    });
}

// Both are told from the event loop, once whatever start-up is doing has
// been done, one box after the other.
void MainWindow::onUnusablePath(const QString &path)
{
    QMetaObject::invokeMethod(this, [path] { MsgWarning(unusablePathMessage(path)); }, Qt::QueuedConnection);
}

void MainWindow::reportWebViewUnavailable(const QString &reason)
{
    QMetaObject::invokeMethod(
        this, [reason] { MsgWarning(webViewUnavailableMessage(reason)); }, Qt::QueuedConnection);
}

void MainWindow::bringToFront()
{
    if (isMinimized())
        setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    show();
    raise();
    activateWindow();
}

void MainWindow::dragEnterEvent(QDragEnterEvent *event)
{
    m_draggedPath = droppedPath(event->mimeData());
    if (!m_draggedPath.isEmpty())
        event->acceptProposedAction();
}

void MainWindow::dragLeaveEvent(QDragLeaveEvent *event)
{
    m_draggedPath.clear();
    QMainWindow::dragLeaveEvent(event);
}

void MainWindow::dropEvent(QDropEvent *event)
{
    // A source that lets go of its data as soon as it has sent the drop (a
    // program that ends right after) answers the drop's request for it with
    // nothing, though it gave it when the drag came in: the drop is of what
    // came in.
    QString path = droppedPath(event->mimeData());
    if (path.isEmpty())
        path = std::exchange(m_draggedPath, QString());
    if (path.isEmpty())
        return;
    event->acceptProposedAction();
    m_session.openFromOutside(path);
    giveListTheKeyboard();
}
