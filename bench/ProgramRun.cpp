#include "ProgramRun.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QPdfWriter>

#include <time.h>

namespace bench {

qint64 monotonicNs()
{
    timespec now = {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

QString programExe()
{
    const QString other = qEnvironmentVariable("SHEAFLINE_BENCH_PROGRAM");
    return other.isEmpty() ? QStringLiteral(SHEAFLINE_EXE) : other;
}

bool writeTextPdf(const QString &path, const QString &title)
{
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setResolution(144);
    QPainter p(&writer);
    if (!p.isActive())
        return false;
    QFont font(QStringLiteral("DejaVu Serif"));
    font.setPointSize(22);
    p.setFont(font);
    p.drawText(QPointF(100, 160), title);
    font.setPointSize(10);
    p.setFont(font);
    for (int line = 0; line < 60; ++line)
        p.drawText(QPointF(100, 260 + line * 24),
                   QStringLiteral("%1. The quick brown fox jumps over the lazy dog; pack my box with five dozen liquor jugs.")
                       .arg(line + 1));
    return true;
}

ProgramRun::ProgramRun(const QProcessEnvironment &env, const QString &exe, const QStringList &args)
{
    m_process.setProcessEnvironment(env);
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_startNs = monotonicNs();
    m_process.start(exe, args);
}

qint64 ProgramRun::waitShown(const QString &path, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        while (m_process.canReadLine()) {
            const QString line = QString::fromLocal8Bit(m_process.readLine()).trimmed();
            if (line.startsWith(QLatin1String("shown ")) && line.section(QLatin1Char(' '), 2) == path)
                return line.section(QLatin1Char(' '), 1, 1).toLongLong();
        }
        if (m_process.state() == QProcess::NotRunning)
            return -1;
        m_process.waitForReadyRead(100);
    }
    return -1;
}

void ProgramRun::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(10000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

bool OwnDisplay::start()
{
    xvfb.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                        QStringLiteral("0"), QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"),
                                        QStringLiteral("tcp")});
    if (!xvfb.waitForStarted(10000))
        return false;
    while (!xvfb.canReadLine())
        if (!xvfb.waitForReadyRead(15000))
            return false;
    display = QLatin1Char(':') + QString::fromLatin1(xvfb.readLine()).trimmed();
    return true;
}

OwnDisplay::~OwnDisplay()
{
    if (xvfb.state() != QProcess::NotRunning) {
        xvfb.terminate();
        xvfb.waitForFinished(5000);
    }
}

QProcessEnvironment programEnvironment(const QString &home, OwnDisplay &display)
{
    for (const QString &dir : {home + QStringLiteral("/.config/MOSSGATE"), home + QStringLiteral("/run")})
        QDir().mkpath(dir);
    QFile::setPermissions(home + QStringLiteral("/run"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        if (!display.start())
            return {};
        env.insert(QStringLiteral("DISPLAY"), display.display);
    }
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/run"));
    env.insert(QStringLiteral("SHEAFLINE_REPORT_SHOWN"), QStringLiteral("1"));
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    env.remove(QStringLiteral("SESSION_MANAGER"));
    return env;
}

} // namespace bench
