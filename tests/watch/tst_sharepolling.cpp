// Polling where inotify cannot see: folders on a file share (changes made
// behind a real FUSE mount), and folders left unwatched at the watch limit.
#include "watch/ChangeNotice.h"
#include "watch/FolderWatcher.h"
#include "watch/InotifyChangeLayer.h"
#include "watch/PollingChangeLayer.h"

#include "ChangeLog.h"

#include "support/SlowShare.h"
#include "support/TestDir.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

using sheafline::ChangeNotice;
using namespace changelog;

namespace {

constexpr int kTestIntervalMs = 300;
// Generous: a loaded machine may be slow, the check itself is what matters.
constexpr int kSeenWithinMs = 8000;

bool writeFile(const QString &path, const QByteArray &contents)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(contents) == contents.size();
}

// A watcher on `folder` through a polling layer over inotify, with a fixed
// answer to "what is shown".
struct PolledWatch
{
    InotifyChangeLayer inotify;
    std::unique_ptr<PollingChangeLayer> polling = std::make_unique<PollingChangeLayer>(&inotify);
    std::unique_ptr<FolderWatcher> watcher = std::make_unique<FolderWatcher>(*polling);
    PollingChangeLayer::ShownFolders shown;

    bool start(const QString &folder, const PollingChangeLayer::ShownFolders &onShow)
    {
        shown = onShow;
        polling->setInterval(kTestIntervalMs);
        polling->setShownFolders([this] { return shown; });
        watcher->watch(folder);
        return watcher->isWatching();
    }
};

} // namespace

class TestSharePolling : public QObject
{
    Q_OBJECT

private slots:
    void fileSystemTypes_data();
    void fileSystemTypes();
    void realFoldersAreClassified();
    void changesBehindTheShareAreReported_data();
    void changesBehindTheShareAreReported();
    void expandedFoldersAreComparedByName();
    void localFolderIsNotPolled();
    void nothingOnShowNothingRead();
    void startOnAShareDoesNotWalkIt();
    void folderUnwatchedAtTheLimitIsPolled();
    void pollingAloneOverARealFolder_data();
    void pollingAloneOverARealFolder();
    void hungShareLeavesTheUiThreadRunning();
};

void TestSharePolling::fileSystemTypes_data()
{
    QTest::addColumn<QString>("mounts");
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("polled");

    const QString root = QStringLiteral("22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n");
    const auto at = [](const QString &point, const QString &type) {
        return QStringLiteral("40 22 0:50 / %1 rw,relatime shared:9 - %2 server:/export rw\n").arg(point, type);
    };
    QTest::newRow("local disk") << root << "/home/u/docs" << false;
    QTest::newRow("nfs") << root + at("/mnt/n", "nfs") << "/mnt/n/docs" << true;
    QTest::newRow("nfs4") << root + at("/mnt/n", "nfs4") << "/mnt/n" << true;
    QTest::newRow("cifs") << root + at("/mnt/s", "cifs") << "/mnt/s/a" << true;
    QTest::newRow("smb3") << root + at("/mnt/s", "smb3") << "/mnt/s/a" << true;
    QTest::newRow("smbfs") << root + at("/mnt/s", "smbfs") << "/mnt/s/a" << true;
    QTest::newRow("sshfs") << root + at("/mnt/f", "fuse.sshfs") << "/mnt/f/a" << true;
    QTest::newRow("glusterfs over fuse") << root + at("/mnt/g", "fuse.glusterfs") << "/mnt/g" << true;
    QTest::newRow("bare fuse") << root + at("/mnt/f", "fuse") << "/mnt/f" << true;
    QTest::newRow("9p") << root + at("/mnt/9", "9p") << "/mnt/9/x" << true;
    QTest::newRow("afs") << root + at("/afs", "afs") << "/afs/cell/x" << true;
    QTest::newRow("ceph") << root + at("/mnt/c", "ceph") << "/mnt/c/x" << true;
    QTest::newRow("lustre") << root + at("/mnt/l", "lustre") << "/mnt/l/x" << true;
    QTest::newRow("virtiofs") << root + at("/mnt/v", "virtiofs") << "/mnt/v/x" << true;
    QTest::newRow("ntfs-3g (fuseblk) is local") << root + at("/media/usb", "fuseblk") << "/media/usb/x" << false;
    QTest::newRow("tmpfs") << root + at("/tmp", "tmpfs") << "/tmp/x" << false;
    QTest::newRow("overlay") << root + at("/merged", "overlay") << "/merged/x" << false;
    QTest::newRow("local disk mounted inside a share")
        << root + at("/mnt/n", "nfs") + at("/mnt/n/local", "ext4") << "/mnt/n/local/x" << false;
    QTest::newRow("share's name is a prefix of a local folder's")
        << root + at("/mnt/n", "nfs") << "/mnt/nx/docs" << false;
    QTest::newRow("later mount hides the earlier one")
        << root + at("/mnt/a", "ext4") + at("/mnt/a", "cifs") << "/mnt/a/x" << true;
    QTest::newRow("space in the mount point") << root + at("/mnt/my\\040share", "cifs") << "/mnt/my share/x" << true;
    QTest::newRow("line not in the format") << root + "garbage - nfs\n" << "/home/x" << false;
}

void TestSharePolling::fileSystemTypes()
{
    QFETCH(QString, mounts);
    QFETCH(QString, path);
    QFETCH(bool, polled);
    const QString type = sheafline::fileSystemTypeOf(path, mounts);
    QVERIFY(!type.isEmpty());
    QCOMPARE(sheafline::changeNoticeForType(type) == ChangeNotice::LocalOnly, polled);
}

void TestSharePolling::realFoldersAreClassified()
{
    TestDir local;
    QCOMPARE(sheafline::changeNoticeOf(local.path()), ChangeNotice::Complete);

    SlowShare share(0);
    if (!share.mountError().isEmpty())
        QSKIP(qPrintable(share.mountError()));
    QCOMPARE(sheafline::changeNoticeOf(share.mountPoint()), ChangeNotice::LocalOnly);
    // Reached through a link from a local disk: the link is followed.
    QVERIFY(local.symlink(share.mountPoint(), QStringLiteral("link")));
    QCOMPARE(sheafline::changeNoticeOf(local.path(QStringLiteral("link"))), ChangeNotice::LocalOnly);
}

void TestSharePolling::changesBehindTheShareAreReported_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("item");
    QTest::addColumn<bool>("isFolder");
    QTest::newRow("file added") << "add" << int(Kind::Created) << "new.pdf" << false;
    QTest::newRow("file removed") << "remove" << int(Kind::Removed) << "a.pdf" << false;
    QTest::newRow("file rewritten, new size") << "grow" << int(Kind::Changed) << "a.pdf" << false;
    QTest::newRow("file rewritten, same size") << "touch" << int(Kind::Changed) << "a.pdf" << false;
    QTest::newRow("file renamed") << "rename" << int(Kind::Created) << "renamed.pdf" << false;
    QTest::newRow("folder made") << "mkdir" << int(Kind::Created) << "made" << true;
}

void TestSharePolling::changesBehindTheShareAreReported()
{
    QFETCH(QString, change);
    QFETCH(int, kind);
    QFETCH(QString, item);
    QFETCH(bool, isFolder);

    SlowShare share(20);
    if (!share.mountError().isEmpty())
        QSKIP(qPrintable(share.mountError()));
    const QString behind = share.backing();
    QVERIFY(writeFile(behind + "/a.pdf", "%PDF-1.4 first"));
    QVERIFY(writeFile(behind + "/b.pdf", "%PDF-1.4 other"));
    QVERIFY(QDir().mkdir(behind + "/sub"));

    PolledWatch w;
    const QString folder = share.mountPoint();
    QVERIFY(w.start(folder, {folder, {folder}}));
    Recorder seen(w.watcher.get());
    QSignalSpy rounds(w.polling.get(), &PollingChangeLayer::roundFinished);
    // The first state, then two quiet rounds that must report nothing.
    QTRY_VERIFY_WITH_TIMEOUT(rounds.size() >= 3, kSeenWithinMs);
    QCOMPARE(w.polling->polledFolders(), QStringList{folder});
    QCOMPARE(seen.dump(), QString());

    if (change == "add") {
        QVERIFY(writeFile(behind + "/new.pdf", "%PDF-1.4 new"));
    } else if (change == "remove") {
        QVERIFY(QFile::remove(behind + "/a.pdf"));
    } else if (change == "grow") {
        QVERIFY(writeFile(behind + "/a.pdf", "%PDF-1.4 first, and longer"));
    } else if (change == "touch") {
        QFile f(behind + "/a.pdf");
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime));
    } else if (change == "rename") {
        QVERIFY(QFile::rename(behind + "/b.pdf", behind + "/renamed.pdf"));
    } else if (change == "mkdir") {
        QVERIFY(QDir().mkdir(behind + "/made"));
    }
    const FolderChange expected = make(Kind(kind), folder + "/" + item, isFolder);
    QTRY_VERIFY2_WITH_TIMEOUT(seen.has(expected), qPrintable(seen.dump()), kSeenWithinMs);
    if (change == "rename")
        QVERIFY(seen.has(removed(folder + "/b.pdf")));
    // Each entry is told on its own: nothing asks for the folder to be read again.
    QCOMPARE(seen.countKind(Kind::Rescan), 0);

    // Rewritten again: seen again, though it repeats the change before it.
    if (change == "grow") {
        QVERIFY(writeFile(behind + "/a.pdf", "%PDF-1.4 first, and longer still"));
        QTRY_VERIFY_WITH_TIMEOUT(seen.count(expected) == 2, kSeenWithinMs);
    }
}

void TestSharePolling::expandedFoldersAreComparedByName()
{
    SlowShare share(0);
    if (!share.mountError().isEmpty())
        QSKIP(qPrintable(share.mountError()));
    QVERIFY(QDir().mkpath(share.backing() + "/open/inner"));
    QVERIFY(QDir().mkpath(share.backing() + "/listed"));

    PolledWatch w;
    const QString root = share.mountPoint();
    QVERIFY(w.start(root, {root + "/listed/", {root + "/", root + "/open/"}}));
    Recorder seen(w.watcher.get());
    QSignalSpy rounds(w.polling.get(), &PollingChangeLayer::roundFinished);
    QTRY_VERIFY_WITH_TIMEOUT(rounds.size() >= 2, kSeenWithinMs);
    QCOMPARE(w.polling->polledFolders(), (QStringList{root + "/listed", root, root + "/open"}));

    QVERIFY(QDir().rename(share.backing() + "/open/inner", share.backing() + "/open/outer"));
    QTRY_VERIFY2_WITH_TIMEOUT(seen.has(created(root + "/open/outer", true)), qPrintable(seen.dump()),
                              kSeenWithinMs);
    // A name the first round took without a look-up may be told as a file.
    QVERIFY2(seen.has(removed(root + "/open/inner", true)) || seen.has(removed(root + "/open/inner", false)),
             qPrintable(seen.dump()));

    // A folder no longer on show is no longer read.
    w.shown = {root + "/listed", {root}};
    const int before = int(rounds.size());
    QTRY_VERIFY_WITH_TIMEOUT(rounds.size() > before, kSeenWithinMs);
    QCOMPARE(w.polling->polledFolders(), (QStringList{root + "/listed", root}));
}

void TestSharePolling::localFolderIsNotPolled()
{
    TestDir local;
    local.mkdir("sub");
    PolledWatch w;
    w.polling->setInterval(100);
    QVERIFY(w.start(local.path(), {local.path(), {local.path(), local.path("sub")}}));
    QSignalSpy rounds(w.polling.get(), &PollingChangeLayer::roundFinished);
    Recorder seen(w.watcher.get());
    // Nothing is ever looked at: no timer runs for it, so the program does
    // not wake for it either.
    QVERIFY(!w.polling->isChecking());
    const PollingChangeLayer::Stats before = w.polling->stats();
    // inotify tells.
    local.writeFile("sub/new.pdf", "%PDF-1.4");
    QTRY_VERIFY_WITH_TIMEOUT(seen.has(created(local.path("sub/new.pdf"))), kSeenWithinMs);
    QTRY_VERIFY_WITH_TIMEOUT(seen.has(changed(local.path("sub/new.pdf"))), kSeenWithinMs);
    QCOMPARE(w.polling->stats().checks, before.checks);
    QCOMPARE(w.polling->stats().rounds, before.rounds);
    QCOMPARE(rounds.size(), 0);
    QVERIFY(!w.polling->isChecking());
}

void TestSharePolling::nothingOnShowNothingRead()
{
    SlowShare share(0);
    if (!share.mountError().isEmpty())
        QSKIP(qPrintable(share.mountError()));
    const QString root = share.mountPoint();
    PolledWatch w;
    QVERIFY(w.start(root, {root, {root}}));
    Recorder seen(w.watcher.get());
    QSignalSpy rounds(w.polling.get(), &PollingChangeLayer::roundFinished);
    QTRY_VERIFY_WITH_TIMEOUT(rounds.size() >= 2, kSeenWithinMs);

    // Out of sight: the share is left alone, and what changes meanwhile is
    // told once the folder is in sight again.
    w.shown.inSight = false;
    QTRY_VERIFY_WITH_TIMEOUT(!w.polling->roundRunning(), kSeenWithinMs);
    const qint64 ops = share.operationCount();
    const PollingChangeLayer::Stats before = w.polling->stats();
    QVERIFY(writeFile(share.backing() + "/meanwhile.pdf", "%PDF-1.4"));
    QTRY_VERIFY_WITH_TIMEOUT(w.polling->stats().checks >= before.checks + 4, kSeenWithinMs);
    QCOMPARE(w.polling->stats().rounds, before.rounds);
    QCOMPARE(share.operationCount(), ops);
    QCOMPARE(seen.dump(), QString());
    w.shown.inSight = true;
    QTRY_VERIFY_WITH_TIMEOUT(seen.has(created(root + "/meanwhile.pdf")), kSeenWithinMs);

    // Nothing on the share shown at all: nothing read either.
    w.shown = {};
    QTRY_VERIFY_WITH_TIMEOUT(!w.polling->roundRunning(), kSeenWithinMs);
    const qint64 opsNow = share.operationCount();
    const PollingChangeLayer::Stats now = w.polling->stats();
    QTRY_VERIFY_WITH_TIMEOUT(w.polling->stats().checks >= now.checks + 4, kSeenWithinMs);
    QCOMPARE(w.polling->stats().rounds, now.rounds);
    QCOMPARE(share.operationCount(), opsNow);
}

// A watch started on a share does not walk its sub-tree for inotify (each
// look-up is a round trip to the server); a local tree is walked whole.
void TestSharePolling::startOnAShareDoesNotWalkIt()
{
    SlowShare share(0);
    if (!share.mountError().isEmpty())
        QSKIP(qPrintable(share.mountError()));
    for (int d = 0; d < 10; ++d) {
        const QString sub = share.backing() + QStringLiteral("/sub%1").arg(d);
        QVERIFY(QDir().mkpath(sub + "/inner"));
        for (int f = 0; f < 10; ++f)
            QVERIFY(writeFile(sub + QStringLiteral("/doc%1.pdf").arg(f), "%PDF-1.4"));
    }
    const QString root = share.mountPoint();
    PolledWatch w;
    const qint64 ops = share.operationCount();
    QVERIFY(w.start(root, {root, {root}}));
    // The folder's own watch: a few look-ups, not one per entry below it.
    QVERIFY2(share.operationCount() - ops < 20,
             qPrintable(QStringLiteral("%1 operations on the share").arg(share.operationCount() - ops)));
    QVERIFY(w.inotify.isWatched(root));
    QVERIFY(!w.inotify.isWatched(root + "/sub0"));

    // This machine's change in a shown folder of it is still seen (by inotify
    // on the folder itself, or by polling).
    Recorder seen(w.watcher.get());
    QVERIFY(writeFile(root + "/here.pdf", "%PDF-1.4"));
    QTRY_VERIFY_WITH_TIMEOUT(seen.has(created(root + "/here.pdf")), kSeenWithinMs);

    // A local tree is walked whole, as before.
    QTemporaryDir local;
    QVERIFY(QDir().mkpath(local.path() + "/sub0/inner"));
    PolledWatch l;
    QVERIFY(l.start(local.path(), {local.path(), {local.path()}}));
    QVERIFY(l.inotify.isWatched(local.path() + "/sub0/inner"));
}

void TestSharePolling::folderUnwatchedAtTheLimitIsPolled()
{
    TestDir local;
    local.mkdir("a");
    local.mkdir("b");
    PolledWatch w;
    // The root gets the one watch there is; its sub-folders none.
    w.inotify.setWatchLimitForTesting(1);
    w.shown = {local.path("b"), {local.path()}};
    w.polling->setInterval(kTestIntervalMs);
    w.polling->setShownFolders([&w] { return w.shown; });
    QVERIFY(!w.watcher->watch(local.path())); // watched only in part
    QVERIFY(w.watcher->isWatching());
    QVERIFY(!w.inotify.isWatched(local.path("b")));

    Recorder seen(w.watcher.get());
    QSignalSpy rounds(w.polling.get(), &PollingChangeLayer::roundFinished);
    QTRY_VERIFY_WITH_TIMEOUT(rounds.size() >= 2, kSeenWithinMs);
    // Only the unwatched folder: the root has its watch.
    QCOMPARE(w.polling->polledFolders(), QStringList{local.path("b")});

    local.writeFile("b/new.pdf", "%PDF-1.4");
    QTRY_VERIFY_WITH_TIMEOUT(seen.has(created(local.path("b/new.pdf"))), kSeenWithinMs);
}

// Polling alone (no inotify watch is left for the folder) over a real local
// folder: each change is told as inotify would tell it, and nothing else.
void TestSharePolling::pollingAloneOverARealFolder_data()
{
    // expected: "Kind file|folder name" with names relative to the root,
    // "." for the root itself.
    QTest::addColumn<QString>("op");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("file created") << "add" << QStringList{"Created file new.pdf"};
    QTest::newRow("folder created") << "mkdir" << QStringList{"Created folder made"};
    QTest::newRow("file removed") << "remove" << QStringList{"Removed file a.pdf"};
    QTest::newRow("folder removed") << "rmdir" << QStringList{"Removed folder sub"};
    QTest::newRow("file rewritten, new size") << "grow" << QStringList{"Changed file a.pdf"};
    QTest::newRow("file rewritten, same size") << "touch" << QStringList{"Changed file a.pdf"};
    QTest::newRow("file renamed: gone and new") << "rename"
                                                << QStringList{"Removed file b.pdf", "Created file renamed.pdf"};
    QTest::newRow("shown folder no longer readable: read it again") << "loop" << QStringList{"Rescan folder sub"};
    QTest::newRow("shown folder removed: told by its parent only") << "rmsub"
                                                                   << QStringList{"Removed folder sub"};
    QTest::newRow("root removed") << "rmroot" << QStringList{"RootGone folder ."};
    QTest::newRow("root renamed away") << "mvroot" << QStringList{"RootGone folder ."};
}

void TestSharePolling::pollingAloneOverARealFolder()
{
    QFETCH(QString, op);
    QFETCH(QStringList, expected);
    TestDir dir;
    const QString root = dir.mkdir("root");
    dir.writeFile("root/a.pdf", "%PDF-1.4 first");
    dir.writeFile("root/b.pdf", "%PDF-1.4 other");
    dir.mkdir("root/sub");
    QStringList want;
    for (const QString &line : std::as_const(expected)) {
        QStringList words = line.split(QLatin1Char(' '));
        words[2] = words[2] == "." ? root : root + "/" + words[2];
        want << words.join(QLatin1Char(' '));
    }

    PolledWatch w;
    w.inotify.setWatchLimitForTesting(0); // no watch at all: polling is all there is
    // The root on show in the tree, the list showing the root or, where the
    // row is about it, the sub-folder.
    const QString listed = op == "loop" || op == "rmsub" ? root + "/sub" : root;
    QVERIFY(w.start(root, {listed, {root}})); // watching, though only in part
    QVERIFY(!w.inotify.isWatched(root));
    Recorder seen(w.watcher.get());
    QSignalSpy rounds(w.polling.get(), &PollingChangeLayer::roundFinished);
    QTRY_VERIFY_WITH_TIMEOUT(rounds.size() >= 2, kSeenWithinMs); // its first state is taken
    QCOMPARE(w.polling->polledFolders(), listed == root ? QStringList{root} : (QStringList{listed, root}));

    if (op == "add") {
        QVERIFY(writeFile(root + "/new.pdf", "%PDF-1.4 new"));
    } else if (op == "mkdir") {
        QVERIFY(QDir().mkdir(root + "/made"));
    } else if (op == "remove") {
        QVERIFY(QFile::remove(root + "/a.pdf"));
    } else if (op == "rmdir") {
        QVERIFY(QDir().rmdir(root + "/sub"));
    } else if (op == "grow") {
        QVERIFY(writeFile(root + "/a.pdf", "%PDF-1.4 first, and longer"));
    } else if (op == "touch") {
        QFile f(root + "/a.pdf");
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime));
    } else if (op == "rename") {
        QVERIFY(QFile::rename(root + "/b.pdf", root + "/renamed.pdf"));
    } else if (op == "loop") {
        // Still there by its name (the parent sees nothing new), but a link
        // to itself now: it cannot be opened.
        QVERIFY(QDir().rmdir(root + "/sub"));
        QVERIFY(QFile::link(QStringLiteral("sub"), root + "/sub"));
    } else if (op == "rmsub") {
        QVERIFY(QDir().rmdir(root + "/sub"));
    } else if (op == "rmroot") {
        QVERIFY(QDir(root).removeRecursively());
    } else if (op == "mvroot") {
        QVERIFY(QDir().rename(root, dir.path("elsewhere")));
    }

    const auto got = [&] {
        QStringList lines;
        for (const FolderChange &c : std::as_const(seen.changes))
            lines << describe(c);
        return lines;
    };
    QTRY_VERIFY2_WITH_TIMEOUT(std::all_of(want.cbegin(), want.cend(), [&](const QString &x) { return got().contains(x); }),
                              qPrintable(seen.dump()), kSeenWithinMs);
    // Two more rounds tell nothing more (after the root has gone there is
    // nothing left to poll, and a few looks at what is shown tell nothing).
    const bool rootGone = op == "rmroot" || op == "mvroot";
    const qsizetype settled = rounds.size();
    const int checks = w.polling->stats().checks;
    if (rootGone)
        QTRY_VERIFY_WITH_TIMEOUT(w.polling->stats().checks >= checks + 3, kSeenWithinMs);
    else
        QTRY_VERIFY_WITH_TIMEOUT(rounds.size() >= settled + 2, kSeenWithinMs);
    if (rootGone) {
        // What went before the root itself may be told first, should a
        // round fall between; the root's end is told once, and last.
        QCOMPARE(got().last(), want.first());
        QCOMPARE(seen.countKind(Kind::RootGone), 1);
    } else {
        QStringList sorted = got(), wanted = want;
        sorted.sort();
        wanted.sort();
        QCOMPARE(sorted, wanted);
    }
    if (rootGone) {
        QCOMPARE(w.polling->polledFolders(), QStringList()); // the registration is over
        QCOMPARE(rounds.size(), settled);
    }
}

void TestSharePolling::hungShareLeavesTheUiThreadRunning()
{
    SlowShare share(20);
    if (!share.mountError().isEmpty())
        QSKIP(qPrintable(share.mountError()));
    QVERIFY(QDir().mkpath(share.backing() + "/stuck"));
    const QString folder = share.mountPoint() + "/stuck";

    // Should closing the layer wait for the stuck round, this sets the share
    // going again after a while so that the test fails rather than hangs.
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    bool rescued = false;
    std::thread watchdog([&] {
        std::unique_lock lock(mutex);
        if (!done.wait_for(lock, std::chrono::seconds(30), [&] { return finished; })) {
            rescued = true;
            share.unhang();
        }
    });
    const auto stopWatchdog = qScopeGuard([&] {
        {
            const std::lock_guard lock(mutex);
            finished = true;
        }
        done.notify_all();
        watchdog.join();
    });

    // Hung once the watch is in place: the polling round is the first to
    // run into it.
    auto w = std::make_unique<PolledWatch>();
    QVERIFY(w->start(share.mountPoint(), {folder, {share.mountPoint()}}));
    share.hang("stuck");
    QTRY_VERIFY_WITH_TIMEOUT(w->polling->roundRunning(), kSeenWithinMs);

    // The event loop goes on while the round is stuck in the share, and no
    // second round piles up behind it.
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(10);
    const int checks = w->polling->stats().checks;
    QTRY_VERIFY_WITH_TIMEOUT(ticks >= 20 && w->polling->stats().checks >= checks + 3, kSeenWithinMs);
    QVERIFY(w->polling->roundRunning());
    QCOMPARE(w->polling->stats().rounds, 1);

    // Going away does not wait for it.
    w.reset();
    {
        const std::lock_guard lock(mutex);
        QVERIFY(!rescued);
    }
}

QTEST_GUILESS_MAIN(TestSharePolling)
#include "tst_sharepolling.moc"
