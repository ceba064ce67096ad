// Program entry and composition root: the hand-over to a program that runs
// already, the application object, the objects the program is made of, the
// main window, the message loop.
#include "app/CommandLine.h"
#include "app/ProgramServices.h"
#include "app/SheaflineApplication.h"
#include "app/SingleInstance.h"
#include "app/MainWindow.h"
#include "app/Session.h"
#include "app/SessionWindow.h"
#include "base/ProcessMemory.h"
#include "viewer/PdfViewer.h"
#include "viewer/WebBackEnd.h"
#include "viewer/isolated/PdfEngines.h"
#include "viewer/isolated/RenderHelper.h"

#include <QApplication>
#include <QFileInfo>
#include <QMutexLocker>
#include <QScreen>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <thread>
#include <time.h>

namespace {

// $SHEAFLINE_REPORT_SHOWN: one line on standard output each time a document
// is on screen, "shown <CLOCK_MONOTONIC ns> <path>", for the start-up
// benchmark, which times whole processes.
void reportShownDocuments(MainWindow &window)
{
    if (qEnvironmentVariableIsEmpty("SHEAFLINE_REPORT_SHOWN") || !window.viewer())
        return;
    QObject::connect(&window.viewer()->events(), &PdfViewerEvents::documentShown, &window, [&window] {
        timespec now = {};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        std::printf("shown %lld %s\n", qint64(now.tv_sec) * 1000000000 + now.tv_nsec,
                    window.session().currentDocument().toLocal8Bit().constData());
        std::fflush(stdout);
    });
}

QtMessageHandler s_previousMessageHandler = nullptr;

// While the application object is made without OpenGL: the window system's
// one note that it cannot make the web engine's context says nothing.
void dropGlWarning(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (message.startsWith(QLatin1String("QXcbIntegration: Cannot create platform OpenGL context")))
        return;
    if (s_previousMessageHandler)
        s_previousMessageHandler(type, context, message);
}

} // namespace

int main(int argc, char **argv)
{
    // Before anything allocates much: freed memory stays at hand for the next fill.
    ProcessMemory::keepFreedMemoryAtHand();
    // The web view ("-b") is a module of its own, loaded here for such a
    // run only: the other runs never load the web engine, whose libraries
    // alone take longer to load than this program's first page.  Its
    // scheme and engine switches go in before the application object.
    bool webView = false;
    for (int i = 1; i < argc; ++i)
        webView = webView || isWebViewSwitch(QString::fromLocal8Bit(argv[i]));
    WebBackEndLoad web;
    if (webView) {
        // Beside the program (QCoreApplication cannot say where that is yet).
        web = loadWebBackEnd(webBackEndModulePath(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath()));
        if (web.backEnd)
            web.backEnd->prepareProcess();
    }
    // The web engine makes an OpenGL context for the whole program as soon
    // as the application object exists.  Without the web view nothing here
    // draws with OpenGL, and loading the system's GL drivers for it is the
    // slowest part of start-up: X's GL integration stays off for such a run
    // (programs it starts choose for themselves), a "-b" whose module did
    // not load included.
    const bool glOff = !web.backEnd && !qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION");
    if (glOff) {
        qputenv("QT_XCB_GL_INTEGRATION", "none");
        s_previousMessageHandler = qInstallMessageHandler(dropGlWarning);
    }
    SheaflineApplication app(argc, argv);
    if (glOff) {
        qunsetenv("QT_XCB_GL_INTEGRATION");
        qInstallMessageHandler(s_previousMessageHandler);
    }
    // One program per user session: when one runs already, it takes this
    // start's file or folder and this one ends here, before the settings,
    // the render helper or the window are touched.  Of two starts at once,
    // the one that takes the name goes on and the other hands over.
    SingleInstance instance(SingleInstance::defaultOptions());
    const SingleInstance::Request request =
        SingleInstance::requestFromArguments(QCoreApplication::arguments().mid(1));
    if (instance.handOver(request) || instance.claim(request) == SingleInstance::Claim::HandedOver)
        return 0;
    SheaflineApplication::setUp();

    // Everything the window works with is made here, once, and handed to it.
    ProgramServices::Options options = ProgramServices::fromEnvironment();
    options.webBackEnd = web.backEnd;
    options.webBackEndError = web.error;
    ProgramServices services(std::move(options));
    // The render helper starts while the window is made, so that the first
    // document does not wait for it as well.
    std::thread helperStart;
    if (RenderHelper *helper = services.engines().helper()) {
        // Filled here, read there: the helper's place is found beside the program.
        QCoreApplication::applicationDirPath();
        helperStart = std::thread([helper] {
            const QMutexLocker lock(&helper->mutex());
            helper->ensureRunning();
        });
    }

    // The session and its window over the services; the back-end is chosen
    // here, once.
    const QStringList args = QCoreApplication::arguments().mid(1);
    SessionWindow program(services, SessionWindow::backEndFor(args, services));
    MainWindow &window = program.window();
    reportShownDocuments(window);
    // Later starts' files and folders go to the window from here on.
    instance.setHandler([&window](const SingleInstance::Request &handed) { window.openHandedOver(handed.paths); });
    // Opens centred on the screen.
    if (QScreen *screen = QGuiApplication::primaryScreen())
        window.move(screen->availableGeometry().center() - window.rect().center());
    window.show();
    // The arguments are looked up off the UI thread (a local disk answers
    // at once); what start-up could not take is told over the window.
    if (webView && !web.backEnd)
        window.reportWebViewUnavailable(web.error.isEmpty() ? QStringLiteral("no web view in this program") : web.error);
    program.session().start(args);
    // The update server is asked once the window is there.
    QTimer::singleShot(0, &window, [&window] { window.checkForUpdateAtStart(); });
    const int rc = app.exec();
    instance.setHandler(nullptr);
    if (helperStart.joinable())
        helperStart.join();
    return rc;
}
