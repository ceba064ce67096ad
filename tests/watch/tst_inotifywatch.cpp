// The watcher on real inotify: real file operations in temporary folders,
// each checked against the typed changes it must produce.
#include "watch/FolderWatcher.h"
#include "watch/InotifyChangeLayer.h"
#include "watch/OwnWrites.h"

#include "ChangeLog.h"
#include "support/TestDir.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace changelog;

namespace {

// Watches in the descriptor's fdinfo, as the kernel sees them.
int kernelWatchCount(int fd)
{
    QFile f(QStringLiteral("/proc/self/fdinfo/%1").arg(fd));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    return int(f.readAll().count("inotify wd:"));
}

bool isInotifyDescriptor(int fd)
{
    return QFile::symLinkTarget(QStringLiteral("/proc/self/fd/%1").arg(fd)).contains(QLatin1String("inotify"));
}

bool renamePath(const QString &from, const QString &to)
{
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

// Byte paths, for names that are not UTF-8.
bool writeBytesFile(const std::string &path)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, "%PDF", 4) == 4;
    return ::close(fd) == 0 && ok;
}

} // namespace

class TestInotifyWatch : public QObject
{
    Q_OBJECT
private slots:
    void changeTable_data()
    {
        // op: what is done to a, b: paths relative to the watched root ("@/"
        // = the outside folder).  expected: the changes in order, each as
        // "Kind file|folder path[ -> path]" with relative paths.
        QTest::addColumn<QString>("op");
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("file created") << "write" << "new.pdf" << ""
                                      << QStringList{"Created file new.pdf", "Changed file new.pdf"};
        QTest::newRow("file created in a sub-folder")
            << "write" << "sub/deep/x.pdf" << ""
            << QStringList{"Created file sub/deep/x.pdf", "Changed file sub/deep/x.pdf"};
        QTest::newRow("folder created") << "mkdir" << "made" << "" << QStringList{"Created folder made"};
        QTest::newRow("new folder's files reported")
            << "mkdirfill" << "made" << "made/a.pdf"
            << QStringList{"Created folder made", "Created file made/a.pdf"};
        QTest::newRow("file removed") << "remove" << "old.pdf" << "" << QStringList{"Removed file old.pdf"};
        QTest::newRow("folder removed") << "rmdir" << "sub/empty" << ""
                                        << QStringList{"Removed folder sub/empty"};
        QTest::newRow("file renamed in its folder") << "rename" << "old.pdf" << "renamed.pdf"
                                                    << QStringList{"Renamed file old.pdf -> renamed.pdf"};
        QTest::newRow("file moved to a sub-folder") << "rename" << "old.pdf" << "sub/old.pdf"
                                                    << QStringList{"Renamed file old.pdf -> sub/old.pdf"};
        QTest::newRow("folder renamed") << "rename" << "sub" << "sub2"
                                        << QStringList{"Renamed folder sub -> sub2"};
        QTest::newRow("file moved out of the tree") << "rename" << "old.pdf" << "@/old.pdf"
                                                    << QStringList{"Removed file old.pdf"};
        QTest::newRow("folder moved out of the tree") << "rename" << "sub" << "@/sub"
                                                      << QStringList{"Removed folder sub"};
        QTest::newRow("file moved in") << "rename" << "@/in.pdf" << "in.pdf" << QStringList{"Created file in.pdf"};
        QTest::newRow("folder moved in") << "rename" << "@/infolder" << "infolder"
                                         << QStringList{"Created folder infolder"};
        QTest::newRow("file rewritten: one change") << "append" << "old.pdf" << ""
                                                    << QStringList{"Changed file old.pdf"};
        QTest::newRow("attributes changed") << "chmod" << "old.pdf" << "" << QStringList{"Changed file old.pdf"};
        QTest::newRow("file written and removed at once: no change")
            << "writeremove" << "brief.pdf" << "" << QStringList{"Created file brief.pdf", "Removed file brief.pdf"};
        QTest::newRow("file written and renamed at once: the rename only")
            << "writerename" << ".part" << "done.pdf"
            << QStringList{"Created file .part", "Renamed file .part -> done.pdf"};
    }
    void changeTable()
    {
        QFETCH(QString, op);
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(QStringList, expected);
        TestDir dir, outside;
        dir.writeFile("old.pdf", "x");
        dir.mkdir("sub/deep");
        dir.mkdir("sub/empty");
        outside.writeFile("in.pdf", "x");
        outside.mkdir("infolder/inner");
        const auto abs = [&](const QString &rel) {
            return rel.startsWith(QLatin1String("@/")) ? outside.path(rel.mid(2)) : dir.path(rel);
        };
        // The expected descriptions with full paths.
        QStringList want;
        for (const QString &line : std::as_const(expected)) {
            QStringList words = line.split(QLatin1Char(' '));
            words[2] = abs(words[2]);
            if (words.size() == 5)
                words[4] = abs(words[4]);
            want << words.join(QLatin1Char(' '));
        }

        InotifyChangeLayer layer;
        FolderWatcher w(layer);
        Recorder rec(&w);
        QVERIFY(w.watch(dir.path() + '/'));

        if (op == "write") {
            dir.writeFile(a, "new");
        } else if (op == "mkdir") {
            QVERIFY(QDir().mkdir(abs(a)));
        } else if (op == "mkdirfill") {
            // Both before the layer reads a thing: the file is older than
            // the folder's watch.
            QVERIFY(QDir().mkdir(abs(a)));
            dir.writeFile(b, "x");
        } else if (op == "remove") {
            QVERIFY(QFile::remove(abs(a)));
        } else if (op == "rmdir") {
            QVERIFY(QDir().rmdir(abs(a)));
        } else if (op == "rename") {
            QVERIFY(renamePath(abs(a), abs(b)));
        } else if (op == "append") {
            QFile f(abs(a));
            QVERIFY(f.open(QIODevice::Append));
            f.write("more");
            f.flush();
            f.write("and more");
        } else if (op == "chmod") {
            QVERIFY(::chmod(QFile::encodeName(abs(a)).constData(), 0600) == 0);
        } else if (op == "writeremove") {
            dir.writeFile(a, "x");
            QVERIFY(QFile::remove(abs(a)));
        } else if (op == "writerename") {
            dir.writeFile(a, "x");
            QVERIFY(renamePath(abs(a), abs(b)));
        }

        const auto seen = [&] {
            QStringList got;
            for (const FolderChange &c : std::as_const(rec.changes))
                got << describe(c);
            return got;
        };
        QTRY_VERIFY2(std::all_of(want.cbegin(), want.cend(), [&](const QString &x) { return seen().contains(x); }),
                     qPrintable(rec.dump()));
        // A folder made last: once it is in, whatever the operation caused
        // has been read, and it must be exactly what was expected (no rescan
        // after an ordinary change, no second change of a file).
        const QString marker = dir.mkdir("zz-marker");
        QTRY_VERIFY2(rec.has(created(marker, true)), qPrintable(rec.dump()));
        QStringList got = seen();
        got = got.mid(0, got.indexOf(describe(created(marker, true))));
        QCOMPARE(got, want);
    }

    // A name that is not UTF-8 arrives with its exact bytes, in a file, in a
    // folder and through a rename; a folder of such a name is watched too.
    void nonUtf8NamesKeepTheirBytes()
    {
        TestDir dir;
        InotifyChangeLayer layer;
        FolderWatcher w(layer);
        Recorder rec(&w);
        QVERIFY(w.watch(dir.path()));
        const std::string root = QFile::encodeName(dir.path()).toStdString();
        const std::string odd = root + "/\xff\xfe.pdf";
        const std::string odder = root + "/\xfe\xff.pdf";
        const std::string oddFolder = root + "/\xff-folder";
        const auto at = [](const std::string &path) { return sheafline::NativeFileName(path); };

        QVERIFY(writeBytesFile(odd));
        QTRY_VERIFY2(rec.has(FolderChange{Kind::Changed, at(odd), {}, false}), qPrintable(rec.dump()));
        QVERIFY(rec.has(FolderChange{Kind::Created, at(odd), {}, false}));
        QCOMPARE(rec.changes.first().path.native(), odd);
        QVERIFY(QString::fromStdString(rec.changes.first().path.displayText()).endsWith(u"\uFFFD\uFFFD.pdf"));

        QVERIFY(std::rename(odd.c_str(), odder.c_str()) == 0);
        QTRY_VERIFY2(rec.has(FolderChange{Kind::Renamed, at(odd), at(odder), false}), qPrintable(rec.dump()));
        QVERIFY(::unlink(odder.c_str()) == 0);
        QTRY_VERIFY2(rec.has(FolderChange{Kind::Removed, at(odder), {}, false}), qPrintable(rec.dump()));

        QVERIFY(::mkdir(oddFolder.c_str(), 0755) == 0);
        QTRY_VERIFY2(rec.has(FolderChange{Kind::Created, at(oddFolder), {}, true}), qPrintable(rec.dump()));
        QVERIFY(writeBytesFile(oddFolder + "/inside.pdf"));
        QTRY_VERIFY2(rec.has(FolderChange{Kind::Created, at(oddFolder + "/inside.pdf"), {}, false}),
                     qPrintable(rec.dump()));
        // The temporary folder's clean-up goes through QString: it cannot
        // remove these names itself.
        ::unlink((oddFolder + "/inside.pdf").c_str());
        ::rmdir(oddFolder.c_str());
    }

    // A file written unnamed (O_TMPFILE, as Qt saves its settings) and
    // linked in under its name: the kernel names it "#<inode>" until then,
    // a path that never exists, and no report may name it.
    void unnamedFileLinkedInIsReportedByItsName()
    {
        TestDir dir;
        InotifyChangeLayer layer;
        FolderWatcher w(layer);
        Recorder rec(&w);
        QVERIFY(w.watch(dir.path()));
        const QByteArray folder = QFile::encodeName(dir.path());
        const int fd = ::open(folder.constData(), O_TMPFILE | O_RDWR, 0600);
        if (fd < 0)
            QSKIP("no O_TMPFILE on this file system");
        QVERIFY(::write(fd, "%PDF-1.4", 8) == 8);
        QVERIFY(::fchmod(fd, 0644) == 0);
        const QByteArray proc = "/proc/self/fd/" + QByteArray::number(fd);
        QVERIFY(::linkat(AT_FDCWD, proc.constData(), AT_FDCWD, QFile::encodeName(dir.path("saved.pdf")).constData(),
                         AT_SYMLINK_FOLLOW) == 0);
        QVERIFY(::write(fd, " more", 5) == 5);
        ::close(fd);
        QTRY_VERIFY2(rec.has(created(dir.path("saved.pdf"))), qPrintable(rec.dump()));
        // Changes wait for a pause: a later write's change comes after them.
        const QString marker = dir.writeFile("zz-marker.pdf", "x");
        QTRY_VERIFY2(rec.has(changed(marker)), qPrintable(rec.dump()));
        for (const FolderChange &c : std::as_const(rec.changes))
            QVERIFY2(!describe(c).contains(QLatin1Char('#')), qPrintable(rec.dump()));
        QVERIFY2(rec.changes.first() == created(dir.path("saved.pdf")), qPrintable(rec.dump()));
    }

    void renamedFolderKeepsReporting()
    {
        TestDir dir;
        dir.mkdir("sub/deep");
        InotifyChangeLayer layer;
        FolderWatcher w(layer);
        Recorder rec(&w);
        QVERIFY(w.watch(dir.path()));
        QVERIFY(renamePath(dir.path("sub"), dir.path("moved")));
        QTRY_VERIFY(rec.has(renamed(dir.path("sub"), dir.path("moved"), true)));
        dir.writeFile("moved/deep/after.pdf");
        QTRY_VERIFY2(rec.has(created(dir.path("moved/deep/after.pdf"))), qPrintable(rec.dump()));
        QVERIFY(!rec.hasPath(dir.path("sub/deep/after.pdf")));
        QVERIFY(layer.isWatched(dir.path("moved/deep")));
        QVERIFY(!layer.isWatched(dir.path("sub/deep")));
    }

    // The layer also watches a folder alone (a share's folder, whose tree is
    // polled instead).
    void recursion_data()
    {
        QTest::addColumn<bool>("recursive");
        QTest::newRow("recursive") << true;
        QTest::newRow("this folder only") << false;
    }
    void recursion()
    {
        QFETCH(bool, recursive);
        TestDir dir;
        dir.mkdir("sub/deep");
        InotifyChangeLayer layer;
        Recorder rec;
        const FolderChangeLayer::Registration reg = layer.registerFolder(&rec, dir.path(), recursive);
        QVERIFY(reg.id != 0 && reg.complete);
        QCOMPARE(layer.watchCount(), recursive ? 3 : 1);
        dir.writeFile("sub/deep/below.pdf");
        dir.writeFile("top.pdf"); // processed after the one below
        QTRY_VERIFY(rec.has(created(dir.path("top.pdf"))));
        QCOMPARE(rec.has(created(dir.path("sub/deep/below.pdf"))), recursive);
        // A folder made in the root is watched only when recursive.
        QDir().mkdir(dir.path("later"));
        QTRY_VERIFY(rec.has(created(dir.path("later"), true)));
        dir.writeFile("later/inside.pdf");
        dir.writeFile("top2.pdf");
        QTRY_VERIFY(rec.has(created(dir.path("top2.pdf"))));
        QCOMPARE(rec.has(created(dir.path("later/inside.pdf"))), recursive);
        layer.deregisterFolder(reg.id);
    }

    void newFolderFilledAtOnce()
    {
        // The folder and its files exist before its watch can: its scan reports them.
        TestDir dir;
        InotifyChangeLayer layer;
        FolderWatcher w(layer);
        Recorder rec(&w);
        QVERIFY(w.watch(dir.path()));
        QStringList files;
        dir.mkdir("burst/nested");
        for (int i = 0; i < 1000; ++i)
            files << dir.writeFile(QStringLiteral("burst/f%1.pdf").arg(i));
        files << dir.writeFile("burst/nested/n.pdf");
        QTRY_VERIFY(rec.has(created(dir.path("burst"), true)));
        QTRY_VERIFY_WITH_TIMEOUT(std::all_of(files.cbegin(), files.cend(),
                                             [&](const QString &f) { return rec.has(created(f)); }),
                                 20000);
        QVERIFY(rec.has(created(dir.path("burst/nested"), true)));
        QCOMPARE(rec.countKind(Kind::Rescan), 0);
        // And the new folders are watched from now on.
        dir.writeFile("burst/nested/later.pdf");
        QTRY_VERIFY(rec.has(created(dir.path("burst/nested/later.pdf"))));
    }

    void burstUnderARefreshingSlot()
    {
        // The main window's reaction restarts the watcher on every report;
        // what was queued before the restart is not delivered one by one.
        TestDir dir;
        InotifyChangeLayer layer;
        FolderWatcher w(layer);
        int calls = 0;
        connect(&w, &FolderWatcher::changed, &w, [&] {
            ++calls;
            w.stop();
            w.watch(dir.path());
        });
        Recorder rec(&w);
        QVERIFY(w.watch(dir.path()));
        for (int i = 0; i < 10000; ++i)
            dir.writeFile(QStringLiteral("b%1.pdf").arg(i));
        QTRY_VERIFY(calls >= 1);
        // The burst's writes come last, as one change each, sent together:
        // the first of them restarts the watch and the rest go with it.
        QTRY_VERIFY(rec.countKind(Kind::Changed) >= 1);
        dir.mkdir("marker");
        QTRY_VERIFY(rec.has(created(dir.path("marker"), true)));
        QVERIFY(w.isWatching());
        QVERIFY2(calls < 100, qPrintable(QString::number(calls)));
    }

    void writesAreOneChangePerBurst()
    {
        TestDir dir;
        dir.mkdir("sub");
        dir.mkdir("other");
        InotifyChangeLayer layer;
        FolderWatcher w(layer);
        Recorder rec(&w);
        QVERIFY(w.watch(dir.path()));
        const QString grow = dir.path("sub/grow.pdf");

        // A file written in stages: each stage is one change, and none is
        // taken for a repeat of the one before.
        for (int stage = 1; stage <= 3; ++stage) {
            QFile f(grow);
            QVERIFY(f.open(QIODevice::Append));
            for (int part = 0; part < 4; ++part) {
                QVERIFY(f.write(QByteArray(4096, 'x')) == 4096);
                QVERIFY(f.flush());
            }
            f.close();
            QTRY_VERIFY2(rec.count(changed(grow)) == stage, qPrintable(rec.dump()));
        }

        // A burst of writes read at once is one change per file.
        layer.setReadingEnabled(false);
        QStringList burst;
        for (int i = 0; i < 200; ++i) {
            burst << dir.writeFile(QStringLiteral("b%1.pdf").arg(i), "x");
            burst << dir.writeFile(QStringLiteral("sub/b%1.pdf").arg(i), "x");
            dir.writeFile(QStringLiteral("sub/b%1.pdf").arg(i), "rewritten");
        }
        layer.setReadingEnabled(true);
        QTRY_VERIFY2(std::all_of(burst.cbegin(), burst.cend(), [&](const QString &f) { return rec.has(changed(f)); }),
                     qPrintable(rec.dump()));
        // Nothing more of that burst is on its way: a later write elsewhere
        // is reported after anything still pending.
        dir.writeFile("other/late.pdf", "x");
        QTRY_VERIFY(rec.has(changed(dir.path("other/late.pdf"))));
        for (const QString &f : std::as_const(burst))
            QVERIFY2(rec.count(changed(f)) == 1, qPrintable(f));
        QCOMPARE(rec.count(changed(grow)), 3);
        QCOMPARE(rec.countKind(Kind::Rescan), 0);
    }

    // Paths the program announced as its own writes are not reported; the
    // same kinds of change by anyone else still are.  The writes mimic the
    // picture cache: a folder made, a temporary file written, closed and
    // renamed into place.
    void announcedOwnWritesAreNotReported()
    {
        TestDir dir;
        dir.mkdir("cache");
        InotifyChangeLayer layer;
        FolderWatcher w(layer);
        Recorder rec(&w);
        QVERIFY(w.watch(dir.path()));
        OwnWrites &own = *layer.ownWrites();

        for (const QString &rel : {"cache/normal", "cache/normal/.a.png.1.tmp", "cache/normal/a.png"})
            own.announce(dir.path(rel));
        const int watched = layer.watchCount();
        dir.mkdir("cache/normal");
        QTRY_COMPARE(layer.watchCount(), watched + 1); // the new folder is watched too
        dir.writeFile("cache/normal/.a.png.1.tmp", QByteArray(2048, 'p'));
        QVERIFY(renamePath(dir.path("cache/normal/.a.png.1.tmp"), dir.path("cache/normal/a.png")));

        // Another writer beside them, last: once its change is in (changes
        // wait for a pause), everything before it has been read and sent.
        dir.writeFile("cache/normal/b.png", "other program");
        QTRY_VERIFY2(rec.has(changed(dir.path("cache/normal/b.png"))), qPrintable(rec.dump()));
        QVERIFY2(rec.has(created(dir.path("cache/normal/b.png"))), qPrintable(rec.dump()));
        QVERIFY2(!rec.hasPath(dir.path("cache/normal/a.png")), qPrintable(rec.dump()));
        QVERIFY2(!rec.hasPath(dir.path("cache/normal/.a.png.1.tmp")), qPrintable(rec.dump()));
        QVERIFY2(!rec.hasPath(dir.path("cache/normal")), qPrintable(rec.dump()));
        QCOMPARE(rec.changes.size(), 2); // the other program's file only

        // An unannounced change of an announced neighbour's folder is news.
        dir.writeFile("cache/normal/a.png", "rewritten by someone else");
        QVERIFY(QFile::remove(dir.path("cache/normal/b.png")));
        QTRY_VERIFY2(rec.has(removed(dir.path("cache/normal/b.png"))), qPrintable(rec.dump()));
        QVERIFY2(!rec.hasPath(dir.path("cache/normal/a.png")), qPrintable(rec.dump())); // still announced
    }

    // An announcement holds for its while, renewed by a later one, and is
    // then forgotten; a claim holds for good.
    void ownWritesAreForgottenAfterAWhile()
    {
        qint64 now = 1000;
        OwnWrites own(500, [&now] { return now; });
        own.announce("/a");
        QVERIFY(own.isOwn("/a"));
        QVERIFY(!own.isOwn("/b"));
        now = 1400;
        own.announce("/a"); // renewed until 1900
        own.announce("/b");
        now = 1600;
        QVERIFY(own.isOwn("/a"));
        QCOMPARE(own.count(), 2);
        now = 1900;
        QVERIFY(!own.isOwn("/a"));
        QVERIFY(!own.isOwn("/b"));
        QCOMPARE(own.count(), 0);

        // Claimed paths are the program's own for good, with what a folder
        // holds and the lock and temporary files beside a file.
        own.claim("/home/u/.config/M/S.conf");
        own.claim("/run/user/sheafline");
        now = 1000000;
        for (const char *path : {"/home/u/.config/M/S.conf", "/home/u/.config/M/S.conf.lock",
                                 "/home/u/.config/M/S.conf.Ab12Cd", "/run/user/sheafline/lastupdate",
                                 "/run/user/sheafline"})
            QVERIFY2(own.isOwn(path), path);
        for (const char *path : {"/home/u/.config/M/S.confx", "/home/u/.config/M", "/home/u/.config/M/T.conf",
                                 "/run/user/sheafline2/x", "/run/user"})
            QVERIFY2(!own.isOwn(path), path);
    }

    // The kernel's queue overflows (more events than it holds while nobody
    // reads): the whole root is to be read again.
    void overflowAsksForARescanOfTheRoot()
    {
        TestDir dir;
        InotifyChangeLayer layer;
        FolderWatcher w(layer);
        Recorder rec(&w);
        QVERIFY(w.watch(dir.path()));
        layer.setReadingEnabled(false);
        for (int i = 0; i < 20000; ++i)
            dir.writeFile(QStringLiteral("f%1").arg(i));
        dir.mkdir("after/overflow");
        layer.setReadingEnabled(true);
        QTRY_VERIFY_WITH_TIMEOUT(rec.has(rescan(dir.path())), 60000);
        QCOMPARE(rec.countKind(Kind::Rescan), 1);
        // The lost events may have held new folders: they are watched again.
        dir.writeFile("after/overflow/x.pdf");
        QTRY_VERIFY_WITH_TIMEOUT(rec.has(created(dir.path("after/overflow/x.pdf"))), 60000);
    }

    void rootGoes_data()
    {
        QTest::addColumn<bool>("moveAway");
        QTest::newRow("root removed") << false;
        QTest::newRow("root renamed away") << true;
    }
    void rootGoes()
    {
        QFETCH(bool, moveAway);
        TestDir dir, outside;
        dir.mkdir("root/a/b");
        dir.writeFile("root/a/b/f.pdf");
        InotifyChangeLayer layer;
        FolderWatcher w(layer);
        Recorder rec(&w);
        QVERIFY(w.watch(dir.path("root")));
        if (moveAway)
            QVERIFY(renamePath(dir.path("root"), outside.path("root")));
        else
            QVERIFY(QDir(dir.path("root")).removeRecursively());
        QTRY_VERIFY2(rec.has(rootGone(dir.path("root"))), qPrintable(rec.dump()));
        QCOMPARE(rec.count(rootGone(dir.path("root"))), 1);
        if (moveAway) // the tree went whole: nothing below it is reported
            QCOMPARE(rec.dump(), describe(rootGone(dir.path("root"))));
        // The registration ends cleanly: no watch stays behind, and nothing
        // is reported from where the folder went.
        QTRY_COMPARE(layer.watchCount(), 0);
        QTRY_COMPARE(kernelWatchCount(layer.descriptor()), 0);
        const qsizetype before = rec.changes.size();
        if (moveAway)
            outside.writeFile("root/a/b/g.pdf");
        // A new root folder of the same name is watched by the next start.
        dir.mkdir("root");
        QVERIFY(w.watch(dir.path("root")));
        dir.writeFile("root/new.pdf");
        QTRY_VERIFY(rec.has(created(dir.path("root/new.pdf"))));
        for (qsizetype i = before; i < rec.changes.size(); ++i)
            QVERIFY2(!describe(rec.changes.at(i)).contains("g.pdf"), qPrintable(rec.dump()));
    }

    void startRefusedOrPartial()
    {
        TestDir dir;
        dir.writeFile("file.pdf");
        dir.mkdir("t/a/b");
        dir.mkdir("t/c/d");
        InotifyChangeLayer layer;
        FolderWatcher w(layer);
        QVERIFY(!w.watch(dir.path("missing")));
        QVERIFY(!w.isWatching());
        QVERIFY(!w.watch(dir.path("file.pdf")));
        QVERIFY(!w.isWatching());

        // At the watch limit: what is watched keeps reporting, the start says false.
        layer.setWatchLimitForTesting(3);
        Recorder rec(&w);
        QVERIFY(!w.watch(dir.path("t")));
        QVERIFY(w.isWatching());
        QCOMPARE(layer.watchCount(), 3);
        dir.writeFile("t/top.pdf");
        QTRY_VERIFY(rec.has(created(dir.path("t/top.pdf"))));
        // With room again the next start covers everything.
        layer.setWatchLimitForTesting(-1);
        QVERIFY(w.watch(dir.path("t")));
        QCOMPARE(layer.watchCount(), 5);
        dir.writeFile("t/c/d/deep.pdf");
        QTRY_VERIFY(rec.has(created(dir.path("t/c/d/deep.pdf"))));
    }

    // A folder made when no watch is left for it: its contents are not
    // reported one by one, so it is to be read again.
    void newFolderBeyondTheWatchLimitAsksForARescan()
    {
        TestDir dir;
        dir.mkdir("t");
        InotifyChangeLayer layer;
        FolderWatcher w(layer);
        Recorder rec(&w);
        QVERIFY(w.watch(dir.path("t")));
        layer.setWatchLimitForTesting(1);
        QDir().mkdir(dir.path("t/made"));
        dir.writeFile("t/made/inside.pdf");
        QTRY_VERIFY2(rec.has(rescan(dir.path("t/made"))), qPrintable(rec.dump()));
        QCOMPARE(describe(rec.changes), describe(QList{created(dir.path("t/made"), true), rescan(dir.path("t/made"))}));
        QVERIFY(layer.watchLimitReached());
        QVERIFY(!layer.isWatched(dir.path("t/made")));
    }

    void linksAndUnreadableFolders()
    {
        TestDir dir;
        dir.mkdir("root/sub");
        dir.mkdir("root/locked/inner");
        QVERIFY(dir.symlink(dir.path("root"), "root/sub/loop"));   // a loop back to the root
        QVERIFY(dir.symlink("..", "root/sub/up"));                  // another loop
        QVERIFY(dir.symlink(dir.path("nowhere"), "root/dangling")); // points at nothing
        QVERIFY(::chmod(QFile::encodeName(dir.path("root/locked")).constData(), 0) == 0);
        InotifyChangeLayer layer;
        FolderWatcher w(layer);
        Recorder rec(&w);
        QVERIFY(w.watch(dir.path("root")));
        // Links are not followed: root, sub, locked and perhaps inner (when
        // permissions do not apply to this user).
        QVERIFY2(layer.watchCount() >= 3 && layer.watchCount() <= 4, qPrintable(QString::number(layer.watchCount())));
        dir.writeFile("root/sub/x.pdf");
        QTRY_VERIFY(rec.has(created(dir.path("root/sub/x.pdf"))));
        QVERIFY(!rec.hasPath(dir.path("root/sub/loop/sub/x.pdf")));
        ::chmod(QFile::encodeName(dir.path("root/locked")).constData(), 0700);
    }

    void rebuildSequenceCoversTheTree()
    {
        // One start per folder read, sub-folders first and the root last.
        TestDir dir;
        const QStringList folders{"a", "a/x", "a/x/y", "b", "c"};
        for (const QString &f : folders)
            dir.mkdir(f);
        InotifyChangeLayer layer;
        FolderWatcher w(layer);
        Recorder rec(&w);
        for (int round = 0; round < 3; ++round) {
            for (const QString &f : {"a", "b", "c"})
                w.watch(dir.path(f) + '/');
            QVERIFY(w.watch(dir.path() + '/'));
            QTRY_VERIFY(!layer.hasPendingCleanup());
            QCOMPARE(layer.watchCount(), folders.size() + 1);
            QCOMPARE(kernelWatchCount(layer.descriptor()), folders.size() + 1);
        }
        dir.writeFile("a/x/y/deep.pdf");
        QTRY_VERIFY(rec.has(created(dir.path("a/x/y/deep.pdf"))));
        // Narrowing to one folder drops the other watches.
        QVERIFY(w.watch(dir.path("a")));
        QTRY_COMPARE(layer.watchCount(), 3);
        QCOMPARE(kernelWatchCount(layer.descriptor()), 3);
        dir.writeFile("b/elsewhere.pdf");
        dir.writeFile("a/here.pdf");
        QTRY_VERIFY(rec.has(created(dir.path("a/here.pdf"))));
        QVERIFY(!rec.hasPath(dir.path("b/elsewhere.pdf")));
    }

    void nothingLeaks()
    {
        TestDir one, two;
        one.mkdir("a/b");
        one.mkdir("c");
        two.mkdir("z");
        InotifyChangeLayer layer;
        auto *first = new FolderWatcher(layer);
        auto *second = new FolderWatcher(layer);
        for (int i = 0; i < 100; ++i) {
            QVERIFY(first->watch(one.path()));
            QVERIFY(second->watch(two.path()));
            if (i % 10 == 0)
                QCoreApplication::processEvents();
        }
        const int fd = layer.descriptor();
        QVERIFY(isInotifyDescriptor(fd));
        QTRY_VERIFY(!layer.hasPendingCleanup());
        QCOMPARE(kernelWatchCount(fd), 4 + 2);
        first->stop();
        QTRY_COMPARE(kernelWatchCount(fd), 2);
        QCOMPARE(layer.watchCount(), 2);
        delete first;
        delete second; // the last registration: the descriptor goes too
        QTRY_COMPARE(layer.descriptor(), -1);
        QVERIFY(!isInotifyDescriptor(fd));
    }
};

QTEST_GUILESS_MAIN(TestInotifyWatch)
#include "tst_inotifywatch.moc"
