#include "viewer/DocumentDisplay.h"

#include "viewer/FileLookUp.h"

#include <QTimer>

#include <utility>

DocumentDisplay::DocumentDisplay(Hooks hooks, QObject *parent)
    : QObject(parent), m_hooks(std::move(hooks)), m_limit(new QTimer(this))
{
    m_limit->setSingleShot(true);
    connect(m_limit, &QTimer::timeout, this, &DocumentDisplay::onLookUpLimit);
}

DocumentDisplay::~DocumentDisplay() = default;

QString DocumentDisplay::helpDocumentPath(const QString &programFolder)
{
    return programFolder + QStringLiteral("Readme.pdf");
}

PdfViewer *DocumentDisplay::viewer() const
{
    return m_hooks.viewer ? m_hooks.viewer() : nullptr;
}

void DocumentDisplay::setOptions(const ViewerOptions &options)
{
    m_options = options;
    if (PdfViewer *shown = viewer())
        shown->applyOptions(m_options);
    emit optionsChanged(m_options);
}

void DocumentDisplay::resetOptions()
{
    setOptions(ViewerOptions{});
}

bool DocumentDisplay::isLookingUp() const
{
    return m_lookUp != nullptr;
}

void DocumentDisplay::readPdf(const QString &path) noexcept
{
    // A later load replaces one whose file has not answered.
    m_lookUp.reset();
    m_limit->stop();
    m_pendingShown = false;
    m_lookUpPath = path;
    if (!path.isEmpty()) {
        try {
            m_lookUp = FileLookUp::start(
                this, path, [this, path](const FileStamp &stamp) { onAnswer(path, stamp); }, m_hooks.fileStamp);
            // The answer, when it comes within the wait, lets go of the handle.
            const std::shared_ptr<FileLookUp> lookUp = m_lookUp;
            if (!lookUp->waitAnswered(quickWaitMs)) {
                m_limit->start(m_lookUpLimitMs);
                if (PdfViewer *shown = viewer()) {
                    m_pendingShown = true;
                    shown->showPending(path);
                }
            }
        } catch (...) {
            // A document that cannot be shown is no reason to bother the
            // user: the viewer says so itself.
        }
    }
    try {
        if (m_hooks.repaint)
            m_hooks.repaint();
    } catch (...) {
    }
    emit loadStarted();
}

void DocumentDisplay::onAnswer(const QString &path, const FileStamp &stamp)
{
    m_lookUp.reset();
    m_limit->stop();
    const bool wasPending = std::exchange(m_pendingShown, false);
    try {
        PdfViewer *shown = viewer();
        if (!shown)
            return;
        if (stamp.isFile()) {
            // The one look-up of the file for this open: the viewer takes it along.
            shown->load(path, stamp);
            shown->applyOptions(m_options);
        } else if (wasPending) {
            // The document before is gone from the viewer already.
            shown->showCannotShow(path, PdfOpenStatus::NotFound);
        }
    } catch (...) {
    }
}

void DocumentDisplay::onLookUpLimit()
{
    if (!m_lookUp)
        return;
    // The look-up goes on: when the file answers after all, it is shown.
    try {
        if (PdfViewer *shown = viewer())
            shown->showCannotShow(m_lookUpPath, PdfOpenStatus::NoAnswer);
    } catch (...) {
    }
}

void DocumentDisplay::initializeDisplay(const InitializeSteps &steps)
{
    if (steps.applyDefaultGeometry)
        steps.applyDefaultGeometry();
    readPdf(steps.currentDocumentPath ? steps.currentDocumentPath() : QString());
    if (steps.listRootFolder)
        steps.listRootFolder();
    resetOptions();
}

void DocumentDisplay::showHelp(const QString &programFolder)
{
    readPdf(helpDocumentPath(programFolder));
}

QPoint centredOnDesktop(const QSize &frameSize, const QRect &desktop)
{
    const int x = desktop.left() + (desktop.width() - frameSize.width()) / 2;
    const int y = desktop.top() + (desktop.height() - frameSize.height()) / 2;
    return QPoint(qMax(desktop.left(), x), qMax(desktop.top(), y));
}
