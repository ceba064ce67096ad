#pragma once

#include "base/FileStamp.h"
#include "viewer/PdfTypes.h"
#include "viewer/ViewerOptions.h"

#include <QObject>
#include <QString>
#include <QStringList>

class QWidget;

// What a print run needs of the shown document: its file, the password it
// was opened with, and the page shown (0-based, -1: none).  Empty path: no
// document is shown.
struct PrintSource
{
    QString path;
    QString password;
    int currentPage = -1;
};

// The signals every viewer sends, whatever its back-end.
//  - entered(): the user moved the keyboard focus into the viewer (a click
//    or Tab); focus the viewer takes by itself is no entry.
//  - documentShown(): the document loaded last (or the message saying why
//    it cannot be shown) is on screen.
//  - printRequested(): the user asked the viewer to print (its toolbar's
//    print button); the window prints printSource().
class PdfViewerEvents : public QObject
{
    Q_OBJECT
signals:
    void entered();
    void documentShown();
    void printRequested();
};

// What the main window asks of the control that shows its documents: the
// built-in PDF view (TAcroPDF) or the web view ("-b", TWebBrowser).  The
// back-end is chosen once, when the viewer is made; the code above this
// interface never asks which one it has.  UI thread only.
class PdfViewer
{
public:
    virtual ~PdfViewer() = default;

    // The control that fills the window's viewer area (owned by its parent widget).
    virtual QWidget *widget() = 0;

    // Shows the document at `path` and returns at once; what goes wrong is
    // shown inside the viewer.  `stamp`: the file as the caller just looked
    // it up (a viewer need not look again).  Throws AppError when there is
    // nothing that can load it.
    virtual void load(const QString &path, const FileStamp &stamp) = 0;
    // Shows nothing and lets go of the shown file (before the file is
    // renamed, or before the viewer goes).
    virtual void close() = 0;

    // The document at `path` is on its way but its file has not answered
    // yet: shows a short note in its place (the document shown before is
    // let go).  load() or showCannotShow() follows.
    virtual void showPending(const QString &path) = 0;
    // The document at `path` cannot be shown, for `why` (its file did not
    // answer, or is gone): says so in place of a document.
    virtual void showCannotShow(const QString &path, PdfOpenStatus why) = 0;

    // Shows the documents with these options from now on: the one shown
    // now at once, and every one loaded later.  Whatever a back-end's
    // control needs to keep them (an option another one resets, a page
    // still loading) is the back-end's own business.
    virtual void applyOptions(const ViewerOptions &options) = 0;

    // Gets these files ready (the selected one first) so that a later load
    // of one of them only shows it; replaces the previous preparation.
    virtual void prepare(const QStringList &paths) = 0;

    // Whether `widget` is the viewer's document surface: the widget its
    // renderer holds the keyboard focus with while the user works in a
    // document (the role the window's focus rule looks for).
    virtual bool ownsDocumentSurface(const QWidget *widget) const = 0;

    // The shown document, for printing.
    virtual PrintSource printSource() const = 0;

    // Finds `text` in the document loaded last as the viewer's own find
    // does (hits highlighted, the first one in sight) once it is shown, or
    // at once when it is; the next load forgets it.
    virtual void findWhenShown(const QString &text) = 0;

    PdfViewerEvents &events() { return m_events; }

private:
    PdfViewerEvents m_events;
};
