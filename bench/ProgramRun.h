#pragma once

// Whole program processes for the benches that time or watch them: a run
// with its "shown" reports ($SHEAFLINE_REPORT_SHOWN), an X server of the
// bench's own, and a private home for the runs.
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace bench {

qint64 monotonicNs();

// The program the runs start: this build's, or the one $SHEAFLINE_BENCH_PROGRAM
// names (another build, for figures before and after a change).
QString programExe();

// A page of text, as the documents people open mostly are.
bool writeTextPdf(const QString &path, const QString &title);

// A program's run: started with an environment, its "shown" lines read.
class ProgramRun
{
public:
    ProgramRun(const QProcessEnvironment &env, const QString &exe, const QStringList &args);
    ~ProgramRun() { stop(); }

    qint64 startNs() const { return m_startNs; }
    qint64 pid() const { return m_process.processId(); }
    // The CLOCK_MONOTONIC time at which `path` was painted; -1 on timeout.
    qint64 waitShown(const QString &path, int timeoutMs = 60000);
    bool waitEnded(int ms) { return m_process.state() == QProcess::NotRunning || m_process.waitForFinished(ms); }
    int exitCode() const { return m_process.exitCode(); }
    void stop();

private:
    QProcess m_process;
    qint64 m_startNs = 0;
};

// An X server for the children when the bench has none.
struct OwnDisplay
{
    QProcess xvfb;
    QString display;
    bool start();
    ~OwnDisplay();
};

// The environment of the runs: `home` as their home with its XDG folders
// (made here), X (of `display` when the bench has no $DISPLAY), no session
// bus, and the "shown" reports on.  Empty when no X server could be had.
QProcessEnvironment programEnvironment(const QString &home, OwnDisplay &display);

} // namespace bench
