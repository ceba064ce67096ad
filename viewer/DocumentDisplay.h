#pragma once

#include "viewer/PdfViewer.h"
#include "viewer/ViewerOptions.h"

#include <QObject>
#include <QPoint>
#include <QRect>
#include <QString>

#include <functional>
#include <memory>

class FileLookUp;
class QTimer;

// The logic of showing a document and keeping the viewer options applied,
// written against the viewer interface so that either back-end (and a
// recording fake) can stand behind it.  It holds the options; the window
// shows them (the View menu's check marks) and changes them through
// setOptions() and resetOptions().
//
// A load looks the file up on a thread of its own first: a file that
// answers at once (a local disk) is shown at once; one that does not (a
// share that stopped answering) leaves the window free, the viewer showing
// the document as pending, and after lookUpLimitMs saying that it cannot
// be shown, until the look-up answers after all.  A later load replaces
// an earlier one whose file has not answered.
//
// Widget-free; UI thread only.
//
// Signals:
//  - loadStarted(): a document load started (readPdf(), answered or not):
//    the file list should get the keyboard back.
//  - optionsChanged(options): the options were set (setOptions(),
//    resetOptions()); the window shows them.
class DocumentDisplay : public QObject
{
    Q_OBJECT
public:
    struct Hooks
    {
        // The viewer of the window; null when it was never made.
        std::function<PdfViewer *()> viewer;
        // One look-up of the file at the path (links by their target); runs
        // on a thread of its own.  FileStamp::of when empty.
        std::function<FileStamp(const QString &path)> fileStamp;
        // Repaints the main window at once.
        std::function<void()> repaint;
    };

    // How long a load waits for its file before the window goes on
    // (counted from the start of the look-up's thread).
    static constexpr int quickWaitMs = 20;
    // How long the viewer says "pending" before it says the file does not answer.
    static constexpr int defaultLookUpLimitMs = 3000;

    explicit DocumentDisplay(Hooks hooks, QObject *parent = nullptr);
    ~DocumentDisplay() override;

    const ViewerOptions &options() const { return m_options; }
    // Keeps `options` and applies them to the shown document (and to every
    // one shown later).
    void setOptions(const ViewerOptions &options);
    // Back to the options a new window has.
    void resetOptions();

    // Shows the document at `path` with the options and returns at once.
    // Never throws: what goes wrong is the viewer's to show, and a path
    // that is no file changes nothing (unless its look-up kept the viewer
    // waiting: then the viewer says the file is not there).  Always ends by
    // repainting and with loadStarted().
    void readPdf(const QString &path) noexcept;
    // True while the file of the last load has not answered.
    bool isLookingUp() const;
    void setLookUpLimit(int ms) { m_lookUpLimitMs = ms; }

    // "表示初期化": the steps the main window supplies run in this order:
    // geometry (detached resize handler, default sizes, centred), reload of the
    // current document, refill of the root folder's list, then the option reset.
    struct InitializeSteps
    {
        std::function<void()> applyDefaultGeometry;
        std::function<QString()> currentDocumentPath;
        std::function<void()> listRootFolder;
    };
    void initializeDisplay(const InitializeSteps &steps);

    // "ヘルプ": the help document of the program's folder (with its trailing delimiter).
    void showHelp(const QString &programFolder);
    static QString helpDocumentPath(const QString &programFolder);

signals:
    void loadStarted();
    void optionsChanged(const ViewerOptions &options);

private:
    PdfViewer *viewer() const;
    void onAnswer(const QString &path, const FileStamp &stamp);
    void onLookUpLimit();

    Hooks m_hooks;
    ViewerOptions m_options;
    std::shared_ptr<FileLookUp> m_lookUp; // the file of the last load, until it answers
    QString m_lookUpPath;
    bool m_pendingShown = false;          // the viewer shows m_lookUpPath as pending
    QTimer *m_limit;
    int m_lookUpLimitMs = defaultLookUpLimitMs;
};

// Top-left corner that centres a frame of the given size on the desktop (the
// area spanning all screens), never left of or above the desktop's own edges.
QPoint centredOnDesktop(const QSize &frameSize, const QRect &desktop);
