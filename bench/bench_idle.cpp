// sheafline-bench idle [seconds]
//
// How often the program wakes while nobody uses it.  `sheafline file.pdf`
// under an X server of the bench's own (unless $DISPLAY names one) shows
// its document, rests, and then the context switches of all its threads are
// counted over `seconds` (20 unless given): first with the keyboard on the
// list, as a load leaves it, then with the viewer focused by a click into
// it (xdotool).  idle_wakeups_per_s is the larger of the two; the same for
// the web view ("-b") as idle_wakeups_per_s_web.  The processes the program
// starts (the render helper, the web engine's) are counted apart
// (..._helpers).  The baseline, in the same run: a bare process showing page
// 1 of the same file with the same engine (idle_bare_wakeups_per_s).
// $SHEAFLINE_BENCH_PROGRAM names another build of the program to measure.
#include "BenchSupport.h"
#include "ProcessTree.h"
#include "ProgramRun.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>

namespace {

constexpr int kSettleMs = 2000;

// Context switches, voluntary and not, of every thread of `pid` so far.
qint64 contextSwitches(qint64 pid)
{
    qint64 total = 0;
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString &tid : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile status(tasks + QLatin1Char('/') + tid + QStringLiteral("/status"));
        if (!status.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("voluntary_ctxt_switches:") || line.startsWith("nonvoluntary_ctxt_switches:"))
                total += line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
        }
    }
    return total;
}

struct Wakeups
{
    double program = 0;
    double helpers = 0;
};

// Wake-ups per second of `pid` and of the processes below it over `seconds`.
Wakeups countFor(qint64 pid, int seconds)
{
    const auto sample = [pid] {
        const QList<qint64> tree = ProcessTree::treeOf(pid);
        qint64 helpers = 0;
        for (qsizetype i = 1; i < tree.size(); ++i)
            helpers += contextSwitches(tree.at(i));
        return std::pair(contextSwitches(pid), helpers);
    };
    const auto before = sample();
    QThread::sleep(seconds);
    const auto after = sample();
    return {double(after.first - before.first) / seconds, double(after.second - before.second) / seconds};
}

// A click into the viewer of the program's window, as a user moves there.
bool focusViewer(const QProcessEnvironment &env, qint64 pid)
{
    QProcess search;
    search.setProcessEnvironment(env);
    search.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                             QStringLiteral("--pid"), QString::number(pid)});
    if (!search.waitForFinished(10000))
        return false;
    const QString window = QString::fromLatin1(search.readAllStandardOutput()).split(QLatin1Char('\n')).value(0);
    if (window.isEmpty())
        return false;
    QProcess click;
    click.setProcessEnvironment(env);
    click.start(QStringLiteral("xdotool"),
                {QStringLiteral("mousemove"), QStringLiteral("--window"), window, QStringLiteral("600"),
                 QStringLiteral("300"), QStringLiteral("click"), QStringLiteral("1")});
    return click.waitForFinished(10000) && click.exitCode() == 0;
}

int benchIdle(const QStringList &args)
{
    const int seconds = args.value(0).isEmpty() ? 20 : args.value(0).toInt();
    QTemporaryDir work;
    const QString home = work.filePath(QStringLiteral("home"));
    const QString docs = work.filePath(QStringLiteral("docs"));
    QDir().mkpath(docs);
    for (const QString &name : {QStringLiteral("annex"), QStringLiteral("report"), QStringLiteral("summary")})
        bench::writeTextPdf(docs + QLatin1Char('/') + name + QStringLiteral(".pdf"), name);
    const QString file = docs + QStringLiteral("/report.pdf");
    bench::OwnDisplay display;
    const QProcessEnvironment env = bench::programEnvironment(home, display);
    if (env.isEmpty()) {
        QTextStream(stderr) << "no X server (Xvfb) for the children\n";
        return 2;
    }
    {
        // The update check is refused at once by a port where nothing listens.
        QSettings seed(home + QStringLiteral("/.config/MOSSGATE/Sheafline.conf"), QSettings::IniFormat);
        seed.setValue(QStringLiteral("Folder"), docs);
        seed.setValue(QStringLiteral("updatepath"), QStringLiteral("http://127.0.0.1:9/"));
    }

    for (const bool web : {false, true}) {
        const QString suffix = web ? QStringLiteral("_web") : QString();
        QStringList runArgs{file};
        if (web)
            runArgs << QStringLiteral("-b");
        bench::ProgramRun run(env, bench::programExe(), runArgs);
        if (run.waitShown(file) < 0) {
            QTextStream(stderr) << "sheafline" << suffix << " showed no page\n";
            return 1;
        }
        QThread::msleep(kSettleMs);
        const Wakeups onList = countFor(run.pid(), seconds);
        if (!focusViewer(env, run.pid())) {
            QTextStream(stderr) << "could not click into the viewer (xdotool)\n";
            return 1;
        }
        QThread::msleep(kSettleMs);
        const Wakeups onViewer = countFor(run.pid(), seconds);
        const auto name = [&suffix](const char *figure) { return (QLatin1String(figure) + suffix).toLatin1(); };
        bench::report(name("idle_wakeups_per_s_list").constData(), onList.program);
        bench::report(name("idle_wakeups_per_s_viewer").constData(), onViewer.program);
        bench::report(name("idle_wakeups_per_s").constData(), std::max(onList.program, onViewer.program));
        bench::report(name("idle_wakeups_per_s_helpers").constData(), std::max(onList.helpers, onViewer.helpers));
    }

    bench::ProgramRun bare(env, QStringLiteral(SHEAFLINE_BARE_FIRSTPAGE_EXE), {file});
    if (bare.waitShown(file) < 0) {
        QTextStream(stderr) << "the bare process showed no page\n";
        return 1;
    }
    QThread::msleep(kSettleMs);
    bench::report("idle_bare_wakeups_per_s", countFor(bare.pid(), seconds).program);
    return 0;
}

} // namespace

SHEAFLINE_BENCH("idle",
                "context switches per second of the program's threads while it rests after a load, keyboard on the "
                "list and in the viewer, in both views, against a bare process; [seconds]",
                benchIdle);
