#pragma once

#include <QString>

class PdfViewer;
class QWidget;
class TWebBrowser;

// The web view's back-end ("-b") as the program sees it.  It lives in a
// module of its own (sheafline-web.so, beside the program) that only a run
// with "-b" loads, so that the other runs never load the web engine.  Tests
// and benchmarks that link the web view's code take it from
// viewer/web/WebBackEndModule.h instead.  The object belongs to its module
// and lives as long as the process; UI thread only, except prepareProcess().
class WebBackEnd
{
public:
    // A web view: the same control as the viewer interface and by its own
    // type (for the window's field of that type).
    struct View
    {
        PdfViewer *viewer = nullptr;
        TWebBrowser *browser = nullptr;
    };

    virtual ~WebBackEnd() = default;

    // The process-wide switches of the web engine: call once, in main(),
    // before the application object is made.
    virtual void prepareProcess() = 0;
    // A new web view, named "WebBrowser"; `parent` owns its widget().
    virtual View makeViewer(QWidget *parent) = 0;
};

// The module's one entry point, a C function of this name:
//   extern "C" WebBackEnd *sheafline_web_backend();
#define SHEAFLINE_WEB_BACKEND_ENTRY "sheafline_web_backend"

// The outcome of loading the module: the back-end, or why there is none.
struct WebBackEndLoad
{
    WebBackEnd *backEnd = nullptr;
    QString error;
};

// The module's file in `programDir`, where the build and the package put
// it beside the program.
QString webBackEndModulePath(const QString &programDir);

// Loads the module at `path` with all its symbols bound (a symbol the
// program lacks fails here, not when a web view is made) and returns its
// back-end.  The module is never unloaded.  Any thread, before or after the
// application object exists.
WebBackEndLoad loadWebBackEnd(const QString &path);
