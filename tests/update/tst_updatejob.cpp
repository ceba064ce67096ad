// The update job: the program's check on a thread of its own, against a real
// HTTP server on 127.0.0.1, while the test's thread (the UI thread) keeps
// its event loop going.
#include "UpdateTestBase.h"

#include "update/UpdateJob.h"
#include "update/UpdateNotice.h"
#include "update/Updater.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

namespace {

// How late a 20 ms timer on the UI thread comes at most, while it runs: the
// event loop's answer time.
class TickWatch
{
public:
    TickWatch()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] {
            m_worstLateMs = qMax(m_worstLateMs, m_clock.restart() - 20);
        });
        m_clock.start();
        m_timer.start();
    }
    qint64 worstLateMs() const { return m_worstLateMs; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_worstLateMs = 0;
};

// Files this process holds open in `folder`, by /proc/self/fd: a download
// under way writes to one there (an unnamed one, where the system has them).
int openFilesIn(const QString &folder)
{
    int count = 0;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString &fd : fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        if (QFile::symLinkTarget(fds.filePath(fd)).startsWith(folder))
            ++count;
    }
    return count;
}

} // namespace

class TestUpdateJob : public QObject, private UpdateTestBase
{
    Q_OBJECT
private slots:
    void init();
    void silentServerFailsInTimeWhileUiAnswers_data();
    void silentServerFailsInTimeWhileUiAnswers();
    void cancelStopsAtOnce_data();
    void cancelStopsAtOnce();
    void newerSignedReleaseIsReady();
    void destroyingRunningJobDoesNotWait();
    void settlesPendingReplacementBeforeItRuns();

private:
    static UpdateTimeouts shortTimeouts() { return {500, 1000, 3000, 5000}; }
    std::unique_ptr<UpdateJob> makeJob(UpdateTimeouts timeouts = shortTimeouts())
    {
        m_updater = std::make_unique<NetworkUpdater>(m_settings, trust(), timeouts);
        return m_updater->check(paths());
    }

    std::unique_ptr<QTemporaryDir> m_programFolder;
    std::unique_ptr<NetworkUpdater> m_updater;
};

void TestUpdateJob::init()
{
    // A program folder the updater may replace, outside the compared folder.
    m_programFolder = std::make_unique<QTemporaryDir>();
    QVERIFY(freshCase(QStringLiteral("sheafline"), m_programFolder->path() + QLatin1Char('/')));
}

void TestUpdateJob::silentServerFailsInTimeWhileUiAnswers_data()
{
    QTest::addColumn<bool>("silentPackage"); // else "lastupdate" gets no answer
    QTest::addColumn<int>("outcome");
    QTest::addColumn<bool>("reached");
    QTest::addColumn<QStringList>("left");
    QTest::addColumn<int>("boundMs");
    using O = UpdateCheck::Outcome;
    // Short limits: connect 0.5 s, inactivity 1 s, list 3 s, whole check 5 s.
    QTest::newRow("silent list") << false << int(O::NothingNew) << false << QStringList() << 1000;
    QTest::newRow("silent package") << true << int(O::NotDownloaded) << true << QStringList{"lastupdate"} << 1000;
}

void TestUpdateJob::silentServerFailsInTimeWhileUiAnswers()
{
    QFETCH(bool, silentPackage);
    QFETCH(int, outcome);
    QFETCH(bool, reached);
    QFETCH(QStringList, left);
    QFETCH(int, boundMs);
    const TestHttpServer::Route silent{QByteArray(1000, 'z'), 200, TestHttpServer::Mode::Silent};
    if (silentPackage) {
        m_server->setRoute("/soft/sheafline/lastupdate", QByteArray("pkg-5.tar\n"));
        m_server->setRoute(serverPath("pkg-5.tar"), silent);
        m_server->setRoute(serverPath("pkg-5.tar.sig"), signatureOf("pkg-5.tar", silent.body));
    } else {
        m_server->setRoute("/soft/sheafline/lastupdate", silent);
    }
    std::unique_ptr<UpdateJob> job = makeJob();
    QSignalSpy finished(job.get(), &UpdateJob::finished);
    TickWatch ticks;
    QElapsedTimer clock;
    clock.start();
    job->start();
    QVERIFY(job->isRunning());
    QCOMPARE(finished.size(), 0);
    QVERIFY(finished.wait(boundMs + 5000));
    const qint64 elapsed = clock.elapsed();
    QVERIFY2(elapsed >= boundMs - 300, QByteArray::number(elapsed)); // it did wait for the server
    QVERIFY2(elapsed < boundMs + 1500, QByteArray::number(elapsed));
    QVERIFY2(ticks.worstLateMs() <= 100, QByteArray::number(ticks.worstLateMs()));
    QVERIFY(!job->isRunning());

    QCOMPARE(finished.size(), 1);
    const UpdateCheck result = finished.first().first().value<UpdateCheck>();
    QCOMPARE(int(result.outcome), outcome);
    QCOMPARE(result.reachedServer, reached);
    QCOMPARE(tree(m_runPath), left);
    QCOMPARE(m_settings.writes, 0);
}

void TestUpdateJob::cancelStopsAtOnce_data()
{
    QTest::addColumn<bool>("duringPackage"); // else while "lastupdate" gets no answer
    QTest::addColumn<QStringList>("left");
    QTest::newRow("during the package's download") << true << QStringList{"lastupdate"};
    QTest::newRow("while the server is silent") << false << QStringList();
}

void TestUpdateJob::cancelStopsAtOnce()
{
    QFETCH(bool, duringPackage);
    QFETCH(QStringList, left);
    // A package that takes 20 s to come, a byte every 20 ms; or no answer.
    const QByteArray bytes(1000, 'p');
    if (duringPackage) {
        m_server->setRoute("/soft/sheafline/lastupdate", QByteArray("pkg-2.tar\n"));
        m_server->setRoute(serverPath("pkg-2.tar"), TestHttpServer::Route{bytes, 200, TestHttpServer::Mode::Trickle, 20});
        m_server->setRoute(serverPath("pkg-2.tar.sig"), signatureOf("pkg-2.tar", bytes));
    } else {
        m_server->setRoute("/soft/sheafline/lastupdate", TestHttpServer::Route{{}, 200, TestHttpServer::Mode::Silent});
    }
    // The program's own limits: the cancel, not a limit, ends it.
    std::unique_ptr<UpdateJob> job = makeJob(UpdateTimeouts());
    QSignalSpy started(job.get(), &UpdateJob::downloadStarted);
    QSignalSpy progress(job.get(), &UpdateJob::downloadProgress);
    QSignalSpy finished(job.get(), &UpdateJob::finished);
    job->start();
    if (duringPackage) {
        // Bytes have come in and go to a partial file in the work folder.
        QTRY_VERIFY(!progress.isEmpty() && progress.last().first().toLongLong() > 0);
        QCOMPARE(started.size(), 1);
        QCOMPARE(started.first().first().toString(), QStringLiteral("pkg-2.tar"));
        QCOMPARE(openFilesIn(m_runPath), 1);
    } else {
        QTRY_COMPARE(m_server->requests().size(), 1);
    }

    QElapsedTimer clock;
    clock.start();
    job->cancel();
    QVERIFY(job->isCancelled());
    const qsizetype progressAtCancel = progress.size();
    QVERIFY(finished.wait(3000));
    QVERIFY2(clock.elapsed() < 1000, QByteArray::number(clock.elapsed()));
    const UpdateCheck result = finished.first().first().value<UpdateCheck>();
    QCOMPARE(result.outcome, UpdateCheck::Outcome::Cancelled);
    QVERIFY(!result.newerRelease());
    // Nothing to tell, the partial file gone, nothing reported after the cancel.
    QCOMPARE(startupNotice(result).kind, UpdateNotice::Kind::None);
    QCOMPARE(commandNotice(result).kind, UpdateNotice::Kind::None);
    QCOMPARE(tree(m_runPath), left);
    QCOMPARE(openFilesIn(m_runPath), 0);
    QCOMPARE(progress.size(), progressAtCancel);
    QCOMPARE(finished.size(), 1);
}

void TestUpdateJob::newerSignedReleaseIsReady()
{
    const QByteArray bytes = "release 1 bytes";
    m_server->setRoute("/soft/sheafline/lastupdate", QByteArray("pkg-1.tar\r\n"));
    serveSigned("pkg-1.tar", bytes);
    std::unique_ptr<UpdateJob> job = makeJob(UpdateTimeouts());
    QSignalSpy started(job.get(), &UpdateJob::downloadStarted);
    QSignalSpy ended(job.get(), &UpdateJob::downloadFinished);
    QSignalSpy finished(job.get(), &UpdateJob::finished);
    job->start();
    QVERIFY(finished.wait(15000));
    const UpdateCheck result = finished.first().first().value<UpdateCheck>();
    QCOMPARE(result.outcome, UpdateCheck::Outcome::Ready);
    QCOMPARE(result.zipFile, QStringLiteral("pkg-1.tar"));
    QVERIFY(result.reachedServer);
    QCOMPARE(started.size(), 1);
    QCOMPARE(ended.size(), 1);
    QCOMPARE(m_root->readFile(m_runPath + "pkg-1.tar"), bytes);
    QCOMPARE(tree(m_runPath), (QStringList{"lastupdate", "pkg-1.tar", "pkg-1.tar.sig"}));
    QCOMPARE(m_settings.writes, 0);
    // What the window tells of it.
    const UpdateNotice atStartup = startupNotice(result);
    QCOMPARE(atStartup.kind, UpdateNotice::Kind::Info);
    QCOMPARE(atStartup.text, QStringLiteral("製品版の最新バージョンが利用可能です"));
    const UpdateNotice fromMenu = commandNotice(result);
    QCOMPARE(fromMenu.kind, UpdateNotice::Kind::Confirm);
    QCOMPARE(fromMenu.text, QStringLiteral("製品版最新バージョンへアップデートします\rよろしいですか？"));
}

void TestUpdateJob::destroyingRunningJobDoesNotWait()
{
    // The window closes while the server keeps silent (limits of minutes).
    m_server->setRoute("/soft/sheafline/lastupdate", TestHttpServer::Route{{}, 200, TestHttpServer::Mode::Silent});
    std::unique_ptr<UpdateJob> job = makeJob({60000, 60000, 120000, 180000});
    bool finished = false;
    connect(job.get(), &UpdateJob::finished, this, [&] { finished = true; });
    job->start();
    QTRY_COMPARE(m_server->requests().size(), 1);
    QElapsedTimer clock;
    clock.start();
    job.reset();
    QVERIFY2(clock.elapsed() < 100, QByteArray::number(clock.elapsed()));
    QVERIFY(!finished);
    // Its thread lets the connection go (the server sees it close) and
    // leaves nothing in the work folder.
    QTRY_COMPARE(m_server->openConnections(), 0);
    QTRY_COMPARE(tree(m_runPath), QStringList());
    QVERIFY(!finished);
}

void TestUpdateJob::settlesPendingReplacementBeforeItRuns()
{
    // The program that starts is the version handed to the script: the check
    // stores it as installed on the UI thread, before its job compares.
    QVERIFY(QDir().mkpath(m_runPath));
    QFile::setPermissions(m_runPath, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    m_root->writeFile(QStringLiteral("work/sheafline/pending"), "pkg-1.tar\n");
    m_running = QVersionNumber(1);
    m_server->setRoute("/soft/sheafline/lastupdate", QByteArray("pkg-1.tar\n"));
    std::unique_ptr<UpdateJob> job = makeJob();
    QCOMPARE(m_settings.values.value("lastupdate"), QStringLiteral("pkg-1.tar"));
    QSignalSpy finished(job.get(), &UpdateJob::finished);
    job->start();
    QVERIFY(finished.wait(10000));
    const UpdateCheck result = finished.first().first().value<UpdateCheck>();
    QCOMPARE(result.outcome, UpdateCheck::Outcome::NothingNew);
    QVERIFY(result.reachedServer);
    QCOMPARE(m_server->requests(), QList<QByteArray>{"/soft/sheafline/lastupdate"});
    QCOMPARE(tree(m_runPath), QStringList{"lastupdate"});
}

QTEST_MAIN(TestUpdateJob)
#include "tst_updatejob.moc"
