// sheafline-bench startup [file.pdf]
//
// Start-up as whole processes, under an X server of the bench's own (Xvfb)
// unless $DISPLAY names one:
// 1. `sheafline file.pdf` from exec to its first page painted, against a bare
//    process that shows page 1 of the same file with the same engine
//    (sheafline-bare-firstpage), by turns;
//    startup_ratio = startup_ms_p50 / startup_bare_ms_p50.  In the same
//    turns, the program with X's OpenGL integration on, as every run had it
//    before the built-in view left it off (startup_gl_ms_p50);
//    and, by turns again, the program with an update server that accepts
//    the connection and never answers (a socket of the bench's own on
//    127.0.0.1) against the program with no update server configured:
//    startup_silent_server_ratio = their medians' quotient;
// 2. the hand-over: from the exec of a second `sheafline other.pdf` to that
//    page painted in the window that runs, on a session bus of the bench's
//    own (handover_ms_p50) and on the fallback socket without a bus
//    (handover_socket_ms_p50).  The two PDFs lie in different folders, so
//    the window's tree and list change with each.
// Both programs report "shown <CLOCK_MONOTONIC ns> <path>" once a page is
// painted ($SHEAFLINE_REPORT_SHOWN), so the figures do not include the time
// the bench takes to notice.
#include "BenchSupport.h"
#include "ProgramRun.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QSettings>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>


namespace {

constexpr int kRounds = 7;
constexpr int kWaitMs = 60000;

struct OwnBus
{
    QProcess daemon;
    QString address;
    bool start()
    {
        daemon.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                     QStringLiteral("--print-address=1")});
        if (!daemon.waitForStarted(10000) || !daemon.waitForReadyRead(10000))
            return false;
        address = QString::fromLocal8Bit(daemon.readLine()).trimmed();
        return !address.isEmpty();
    }
    ~OwnBus()
    {
        if (daemon.state() != QProcess::NotRunning) {
            daemon.terminate();
            daemon.waitForFinished(5000);
        }
    }
};

// Hand-overs to a window showing `first`: `rounds` second starts, each
// with the other file; ms from exec to the page painted.
QList<double> handOvers(const QProcessEnvironment &env, const QString &first, const QString &second)
{
    QList<double> ms;
    bench::ProgramRun running(env, bench::programExe(), {first});
    if (running.waitShown(first) < 0)
        return ms;
    for (int round = 0; round < kRounds; ++round) {
        const QString file = round % 2 ? first : second;
        bench::ProgramRun start(env, bench::programExe(), {file});
        const qint64 shown = running.waitShown(file);
        if (shown < 0 || !start.waitEnded(kWaitMs) || start.exitCode() != 0)
            return {};
        ms << (shown - start.startNs()) / 1e6;
        // The window settles (the neighbours' preparation) before the next one.
        QThread::msleep(300);
    }
    return ms;
}

int benchStartup(const QStringList &args)
{
    QTemporaryDir work;
    const QString home = work.filePath(QStringLiteral("home"));
    const QString docs = work.filePath(QStringLiteral("docs"));
    const QString elsewhere = work.filePath(QStringLiteral("elsewhere"));
    for (const QString &dir : {docs, elsewhere})
        QDir().mkpath(dir);
    bench::OwnDisplay ownDisplay;
    const QProcessEnvironment env = bench::programEnvironment(home, ownDisplay);
    if (env.isEmpty()) {
        QTextStream(stderr) << "no X server (Xvfb) for the children\n";
        return 2;
    }
    QString file = args.value(0);
    if (file.isEmpty()) {
        file = docs + QStringLiteral("/report.pdf");
        for (const QString &name : {QStringLiteral("annex"), QStringLiteral("report"), QStringLiteral("summary")})
            bench::writeTextPdf(docs + QLatin1Char('/') + name + QStringLiteral(".pdf"), name);
    }
    file = QFileInfo(file).absoluteFilePath();
    const QString other = elsewhere + QStringLiteral("/other.pdf");
    if (!QFile::exists(file) || !bench::writeTextPdf(other, QStringLiteral("other"))) {
        QTextStream(stderr) << "usage: sheafline-bench startup [file.pdf]\n";
        return 2;
    }
    {
        // Later starts, as most are: the settings are there; the update
        // check is refused at once by a port where nothing listens.
        QSettings seed(home + QStringLiteral("/.config/MOSSGATE/Sheafline.conf"), QSettings::IniFormat);
        seed.setValue(QStringLiteral("Folder"), docs);
        seed.setValue(QStringLiteral("updatepath"), QStringLiteral("http://127.0.0.1:9/"));
    }


    // Start-up: program, bare process and program with OpenGL by turns,
    // the order turning each round.
    QProcessEnvironment withGl = env;
    withGl.insert(QStringLiteral("QT_XCB_GL_INTEGRATION"), QStringLiteral("xcb_glx"));
    QList<double> times[3]; // program, bare, program with OpenGL
    for (int round = 0; round < kRounds; ++round) {
        for (int turn = 0; turn < 3; ++turn) {
            const int kind = (turn + round) % 3;
            bench::ProgramRun run(kind == 2 ? withGl : env,
                                  kind == 1 ? QStringLiteral(SHEAFLINE_BARE_FIRSTPAGE_EXE) : bench::programExe(), {file});
            const qint64 shown = run.waitShown(file);
            if (shown < 0) {
                QTextStream(stderr) << (kind == 1 ? "the bare process" : "sheafline") << " showed no page\n";
                return 1;
            }
            times[kind] << (shown - run.startNs()) / 1e6;
        }
    }
    const double p50 = bench::median(times[0]);
    const double bareP50 = bench::median(times[1]);
    bench::report("startup_ms_p50", p50);
    bench::report("startup_bare_ms_p50", bareP50);
    bench::report("startup_ratio", bareP50 > 0 ? p50 / bareP50 : 0);
    bench::report("startup_gl_ms_p50", bench::median(times[2]));

    // An update server that takes the connection and the request and never
    // answers: the kernel completes the connection on the listening socket,
    // and nothing here ever reads or writes.
    QTcpServer silentServer;
    if (!silentServer.listen(QHostAddress::LocalHost, 0)) {
        QTextStream(stderr) << "no socket for the silent server\n";
        return 1;
    }
    const QString silentPath = QStringLiteral("http://127.0.0.1:%1/").arg(silentServer.serverPort());
    QList<double> serverTimes[2]; // silent server, none configured
    for (int round = 0; round < kRounds; ++round) {
        for (int turn = 0; turn < 2; ++turn) {
            const int kind = (turn + round) % 2;
            {
                QSettings seed(home + QStringLiteral("/.config/MOSSGATE/Sheafline.conf"), QSettings::IniFormat);
                seed.setValue(QStringLiteral("updatepath"), kind == 0 ? silentPath : QString());
            }
            bench::ProgramRun run(env, bench::programExe(), {file});
            const qint64 shown = run.waitShown(file);
            if (shown < 0) {
                QTextStream(stderr) << "sheafline showed no page " << (kind == 0 ? "with" : "without")
                                    << " the silent server\n";
                return 1;
            }
            serverTimes[kind] << (shown - run.startNs()) / 1e6;
        }
    }
    {
        QSettings seed(home + QStringLiteral("/.config/MOSSGATE/Sheafline.conf"), QSettings::IniFormat);
        seed.setValue(QStringLiteral("updatepath"), QStringLiteral("http://127.0.0.1:9/"));
    }
    const double silentP50 = bench::median(serverTimes[0]);
    const double noServerP50 = bench::median(serverTimes[1]);
    bench::report("startup_silent_server_ms_p50", silentP50);
    bench::report("startup_no_server_ms_p50", noServerP50);
    bench::report("startup_silent_server_ratio", noServerP50 > 0 ? silentP50 / noServerP50 : 0);

    OwnBus bus;
    if (bus.start()) {
        QProcessEnvironment onBus = env;
        onBus.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address);
        const QList<double> ms = handOvers(onBus, file, other);
        if (ms.isEmpty()) {
            QTextStream(stderr) << "the hand-over on the bus failed\n";
            return 1;
        }
        bench::report("handover_ms_p50", bench::median(ms));
    } else {
        QTextStream(stderr) << "no dbus-daemon: the hand-over is measured on the socket only\n";
    }
    const QList<double> socketMs = handOvers(env, file, other);
    if (socketMs.isEmpty()) {
        QTextStream(stderr) << "the hand-over on the socket failed\n";
        return 1;
    }
    bench::report("handover_socket_ms_p50", bench::median(socketMs));
    return 0;
}

} // namespace

SHEAFLINE_BENCH("startup",
                "whole processes: sheafline file.pdf to its first page painted against a bare process; the hand-over "
                "of a second start",
                benchStartup);
