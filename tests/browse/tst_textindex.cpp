// The full-text index: a real SQLite file, PDFs drawn at test time with known
// text (Japanese too), their text read by the real render service.  A search
// finds exactly the files that hold the words; a changed file is found by
// its new text, a removed one no more; a scan or an encrypted file is marked
// and not read again; a damaged or locked file is rebuilt; the file is private; a full
// index stops with one report and keeps what it had.
#include "base/NativeFileNameQt.h"
#include "browse/TextIndex.h"
#include "browse/TextIndexer.h"
#include "viewer/PdfRenderService.h"
#include "viewer/isolated/PdfEngines.h"

#include "support/PdfFixtures.h"
#include "support/QueuedSpy.h"
#include "support/TestDir.h"
#include "../viewer/ViewerFixtures.h"

#include <QtTest>

#include <sqlite3.h>
#include <sys/stat.h>

namespace {

// The documents every search case runs over, relative to the root.
const QList<QPair<QString, QStringList>> kDocuments = {
    {QStringLiteral("invoice-2024.pdf"), {QStringLiteral("Invoice 2024-117\nTotal due: 4,200 EUR"), QStringLiteral("Thank you")}},
    {QStringLiteral("manual.pdf"), {QStringLiteral("Installation manual\nPress the RESET button"), QStringLiteral("Appendix: invoice terms")}},
    {QStringLiteral("sub/請求書.pdf"), {QStringLiteral("請求書 第12号\n株式会社サンプル 御中"), QStringLiteral("合計金額 五万円")}},
    {QStringLiteral("sub/deeper/notes.pdf"), {QStringLiteral("東京 meeting notes\nx marks the spot")}},
    {QStringLiteral("other/会議.pdf"), {QStringLiteral("議事録 東京本社\n次回は大阪")}},
};

QStringList names(const QList<TextIndex::Hit> &hits, const QString &root)
{
    QStringList out;
    for (const TextIndex::Hit &h : hits)
        out << h.path.mid(root.size());
    return out;
}

int modeOf(const QString &path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

} // namespace

class TestTextIndex : public QObject
{
    Q_OBJECT

    PdfEngines m_engines{PdfEngines::Kind::Isolated};
    std::unique_ptr<PdfRenderService> m_service;

    // A root with kDocuments, indexed through a real render service.
    struct World
    {
        TestDir dir;
        QString root;
        QString indexFile;
        std::unique_ptr<TextIndexer> indexer;
    };

    std::unique_ptr<World> m_searchWorld;

    std::unique_ptr<World> indexedWorld(const QList<QPair<QString, QStringList>> &documents = kDocuments)
    {
        auto w = std::make_unique<World>();
        w->root = w->dir.mkdir(QStringLiteral("root")) + QLatin1Char('/');
        for (const auto &[name, pages] : documents)
            if (!PdfFixtures::writeTextPdf(w->root + name, pages))
                return nullptr;
        w->indexFile = w->dir.path(QStringLiteral("cache/sheafline/textindex.sqlite"));
        w->indexer = std::make_unique<TextIndexer>(*m_service, w->indexFile);
        w->indexer->setRoot(w->root);
        if (!waitIndexed(*w))
            return nullptr;
        return w;
    }

    static bool waitIndexed(World &w, int timeoutMs = 60000)
    {
        const QDeadlineTimer deadline(timeoutMs);
        while (!deadline.hasExpired()) {
            w.indexer->sync();
            QCoreApplication::processEvents();
            if (w.indexer->total() > 0 && !w.indexer->isIndexing())
                return true;
            QTest::qWait(20);
        }
        return false;
    }

private slots:
    void initTestCase()
    {
        m_service = std::make_unique<PdfRenderService>(32ll << 20, m_engines.factory(),
                                                       [this](int ms) { m_engines.shortenWait(ms); });
    }
    void cleanupTestCase()
    {
        m_searchWorld.reset();
        m_service->closeAll();
        m_service.reset();
    }

    // Each query finds exactly the files whose text holds all its words,
    // below the folder searched, in path order.
    void searchFindsExactlyTheFiles_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("folder"); // relative to the root
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("ascii word, any letter case")
            << QStringLiteral("INVOICE") << QString()
            << QStringList{QStringLiteral("invoice-2024.pdf"), QStringLiteral("manual.pdf")};
        QTest::newRow("substring inside a word") << QStringLiteral("stallat") << QString()
                                                 << QStringList{QStringLiteral("manual.pdf")};
        QTest::newRow("on the second page") << QStringLiteral("Thank") << QString()
                                            << QStringList{QStringLiteral("invoice-2024.pdf")};
        QTest::newRow("Japanese, three characters") << QStringLiteral("請求書") << QString()
                                                    << QStringList{QStringLiteral("sub/請求書.pdf")};
        QTest::newRow("Japanese, two characters")
            << QStringLiteral("東京") << QString()
            << QStringList{QStringLiteral("other/会議.pdf"), QStringLiteral("sub/deeper/notes.pdf")};
        QTest::newRow("Japanese, one character") << QStringLiteral("阪") << QString()
                                                 << QStringList{QStringLiteral("other/会議.pdf")};
        QTest::newRow("one ascii character")
            << QStringLiteral("x") << QString()
            << QStringList{QStringLiteral("manual.pdf"), QStringLiteral("sub/deeper/notes.pdf")};
        QTest::newRow("two ascii characters, case folded") << QStringLiteral("EU") << QString()
                                                          << QStringList{QStringLiteral("invoice-2024.pdf")};
        QTest::newRow("every word, long and short")
            << QStringLiteral("invoice 24") << QString() << QStringList{QStringLiteral("invoice-2024.pdf")};
        QTest::newRow("words on different pages")
            << QStringLiteral("RESET terms") << QString() << QStringList{QStringLiteral("manual.pdf")};
        QTest::newRow("a word no file has") << QStringLiteral("zebra") << QString() << QStringList{};
        QTest::newRow("one word missing") << QStringLiteral("invoice zebra") << QString() << QStringList{};
        QTest::newRow("below a sub-folder only")
            << QStringLiteral("東京") << QStringLiteral("sub/") << QStringList{QStringLiteral("sub/deeper/notes.pdf")};
        QTest::newRow("a folder whose name starts another's")
            << QStringLiteral("東京") << QStringLiteral("sub/deep/") << QStringList{};
    }
    void searchFindsExactlyTheFiles()
    {
        QFETCH(QString, query);
        QFETCH(QString, folder);
        QFETCH(QStringList, expected);
        // One world for every row.
        if (!m_searchWorld)
            m_searchWorld = indexedWorld();
        QVERIFY(m_searchWorld);
        const QString searched = m_searchWorld->root + folder;
        QCOMPARE(names(m_searchWorld->indexer->search(query, searched), m_searchWorld->root), expected);
    }

    // Counts and the text the viewer looks for.
    void hitsCountTheWordsAndNameTheFindText()
    {
        auto world = indexedWorld();
        QVERIFY(world);
        const QList<TextIndex::Hit> hits = world->indexer->search(QStringLiteral("invoice"), world->root);
        QCOMPARE(hits.size(), 2);
        QCOMPARE(hits.at(0).count, 1); // "Invoice 2024-117"
        QCOMPARE(hits.at(0).findText, QStringLiteral("invoice"));
        const QList<TextIndex::Hit> two = world->indexer->search(QStringLiteral("Total due"), world->root);
        QCOMPARE(two.size(), 1);
        QCOMPARE(two.at(0).findText, QStringLiteral("Total due")); // the file has the words as typed
        const QList<TextIndex::Hit> apart = world->indexer->search(QStringLiteral("RESET terms"), world->root);
        QCOMPARE(apart.size(), 1);
        QCOMPARE(apart.at(0).findText, QStringLiteral("RESET")); // the longest word
        // A short word is counted from the text.
        const QList<TextIndex::Hit> tee = world->indexer->search(QStringLiteral("T"), world->root);
        QCOMPARE(names(tee, world->root).first(), QStringLiteral("invoice-2024.pdf"));
        QCOMPARE(tee.first().count, 3); // two in "Total", one in "Thank"
        QCOMPARE(tee.first().findText, QStringLiteral("T"));
    }

    // A changed file is found by its new text and not its old; a removed
    // one leaves the results; a new one joins them; other files stay.
    void changesOnDiskReachTheIndex()
    {
        auto world = indexedWorld();
        QVERIFY(world);
        const QString manual = world->root + QStringLiteral("manual.pdf");
        QVERIFY(PdfFixtures::writeTextPdf(manual, {QStringLiteral("Maintenance guide\n保守手順")}));
        QVERIFY(QFile::remove(world->root + QStringLiteral("invoice-2024.pdf")));
        QVERIFY(PdfFixtures::writeTextPdf(world->root + QStringLiteral("sub/new.pdf"), {QStringLiteral("fresh invoice")}));
        world->indexer->changed(world->root);
        QTRY_COMPARE_WITH_TIMEOUT(names(world->indexer->search(QStringLiteral("保守"), world->root), world->root),
                                  QStringList{QStringLiteral("manual.pdf")}, 60000);
        QCOMPARE(names(world->indexer->search(QStringLiteral("RESET"), world->root), world->root), QStringList{});
        QCOMPARE(names(world->indexer->search(QStringLiteral("invoice"), world->root), world->root),
                 QStringList{QStringLiteral("sub/new.pdf")});
        QCOMPARE(names(world->indexer->search(QStringLiteral("請求書"), world->root), world->root),
                 QStringList{QStringLiteral("sub/請求書.pdf")});
    }

    // A watcher's report walks the folders it names again: the new text is
    // found where it lies now, and what went is found no more.
    void changeReportsReachTheIndex_data()
    {
        QTest::addColumn<QString>("op");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("found");
        QTest::newRow("file created in a sub-folder") << "create" << "fresh" << QStringList{"sub/deeper/fresh.pdf"};
        QTest::newRow("file removed") << "remove" << "議事録" << QStringList{};
        QTest::newRow("folder renamed") << "renamefolder" << "meeting" << QStringList{"sub/moved/notes.pdf"};
        QTest::newRow("folder moved in with its files") << "newfolder" << "arrived" << QStringList{"new/in.pdf"};
        QTest::newRow("folder to be read again") << "rescan" << "改訂" << QStringList{"sub/請求書.pdf"};
    }
    void changeReportsReachTheIndex()
    {
        using sheafline::FolderChange;
        using Kind = sheafline::FolderChange::Kind;
        QFETCH(QString, op);
        QFETCH(QString, query);
        QFETCH(QStringList, found);
        auto world = indexedWorld();
        QVERIFY(world);
        const QString root = world->root;
        const auto native = [&](const QString &rel) { return sheafline::toNativeFileName(root + rel); };
        FolderChange change;
        if (op == "create") {
            QVERIFY(PdfFixtures::writeTextPdf(root + "sub/deeper/fresh.pdf", {QStringLiteral("fresh text")}));
            change = {Kind::Created, native("sub/deeper/fresh.pdf"), {}, false};
        } else if (op == "remove") {
            QVERIFY(QFile::remove(root + "other/会議.pdf"));
            change = {Kind::Removed, native("other/会議.pdf"), {}, false};
        } else if (op == "renamefolder") {
            QVERIFY(QDir().rename(root + "sub/deeper", root + "sub/moved"));
            change = {Kind::Renamed, native("sub/deeper"), native("sub/moved"), true};
        } else if (op == "newfolder") {
            QVERIFY(PdfFixtures::writeTextPdf(root + "new/in.pdf", {QStringLiteral("arrived whole")}));
            change = {Kind::Created, native("new"), {}, true};
        } else if (op == "rescan") {
            QVERIFY(PdfFixtures::writeTextPdf(root + "sub/請求書.pdf", {QStringLiteral("請求書 改訂版")}));
            change = {Kind::Rescan, native("sub"), {}, true};
        }
        world->indexer->changed(change);
        QTRY_COMPARE_WITH_TIMEOUT(names(world->indexer->search(query, root), root), found, 60000);
        if (op == "renamefolder") // the old place is gone from the index
            QTRY_COMPARE(names(world->indexer->search(QStringLiteral("東京"), root), root),
                         (QStringList{"other/会議.pdf", "sub/moved/notes.pdf"}));
    }

    // A scan (no text) and an encrypted file are marked, found by nothing,
    // and not read again until they change; a file that changes is.
    void scansAndEncryptedFilesAreMarkedNotRetried()
    {
        auto world = std::make_unique<World>();
        world->root = world->dir.mkdir(QStringLiteral("root")) + QLatin1Char('/');
        QVERIFY(PdfFixtures::writeScanPdf(world->root + QStringLiteral("scan.pdf")));
        QVERIFY(PdfFixtures::writeTextPdf(world->dir.path(QStringLiteral("plain.pdf")), {QStringLiteral("secret words")}));
        QVERIFY(ViewerFixtures::encryptPdf(world->dir.path(QStringLiteral("plain.pdf")),
                                           world->root + QStringLiteral("locked.pdf")));
        QVERIFY(PdfFixtures::writeTextPdf(world->root + QStringLiteral("text.pdf"), {QStringLiteral("plain words")}));
        QVERIFY(PdfFixtures::writeBrokenPdf(world->root + QStringLiteral("broken.pdf")));
        world->indexFile = world->dir.path(QStringLiteral("cache/textindex.sqlite"));

        QueuedSpy reads(m_service.get(), &PdfRenderService::fileTextRead);
        world->indexer = std::make_unique<TextIndexer>(*m_service, world->indexFile);
        world->indexer->setRoot(world->root);
        QVERIFY(waitIndexed(*world));
        QTRY_COMPARE(reads.size(), 4);
        QCOMPARE(world->indexer->total(), 4);
        world->indexer.reset();

        TextIndex index(world->indexFile);
        QCOMPARE(index.file(world->root + QStringLiteral("scan.pdf"))->state, TextIndex::State::NoText);
        QCOMPARE(index.file(world->root + QStringLiteral("locked.pdf"))->state, TextIndex::State::Encrypted);
        QCOMPARE(index.file(world->root + QStringLiteral("broken.pdf"))->state, TextIndex::State::Unreadable);
        QCOMPARE(index.file(world->root + QStringLiteral("text.pdf"))->state, TextIndex::State::Indexed);
        QCOMPARE(names(index.search(QStringLiteral("secret"), world->root), world->root), QStringList{});
        QCOMPARE(names(index.search(QStringLiteral("words"), world->root), world->root),
                 QStringList{QStringLiteral("text.pdf")});

        // A new run over the same files reads none of them again ...
        reads.clear();
        world->indexer = std::make_unique<TextIndexer>(*m_service, world->indexFile);
        world->indexer->setRoot(world->root);
        QVERIFY(waitIndexed(*world));
        world->indexer->changed(world->root);
        world->indexer->sync();
        QTest::qWait(300); // nothing is expected: give a wrong read the time to show
        QCOMPARE(reads.size(), 0);
        // ... until the scan changes (a text layer added, as OCR does).
        QVERIFY(PdfFixtures::writeTextPdf(world->root + QStringLiteral("scan.pdf"), {QStringLiteral("recognised text")}));
        world->indexer->changed(world->root);
        QTRY_COMPARE_WITH_TIMEOUT(reads.size(), 1, 60000);
        QCOMPARE(reads.at(0).at(0).toString(), world->root + QStringLiteral("scan.pdf"));
        QTRY_COMPARE(names(world->indexer->search(QStringLiteral("recognised"), world->root), world->root),
                     QStringList{QStringLiteral("scan.pdf")});
    }

    // A file that is no index (damaged) is moved aside and a new index made
    // in its place, which then works; a reader never repairs.
    void damagedIndexIsRebuilt_data()
    {
        QTest::addColumn<bool>("keepHeader"); // the damage leaves SQLite's header
        QTest::newRow("garbage") << false;
        QTest::newRow("pages overwritten") << true;
    }
    void damagedIndexIsRebuilt()
    {
        QFETCH(bool, keepHeader);
        TestDir dir;
        const QString file = dir.path(QStringLiteral("cache/textindex.sqlite"));
        {
            TextIndex index(file);
            QVERIFY(index.isOpen());
            for (int i = 0; i < 200; ++i)
                QVERIFY(index.store(dir.path(QStringLiteral("f%1.pdf").arg(i)), {1, 2, TextIndex::State::Indexed},
                                    {QStringLiteral("filler text number %1 ").arg(i).repeated(20)}));
        }
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.size() > 8192);
        f.seek(keepHeader ? 4096 : 0);
        f.write(QByteArray(keepHeader ? int(f.size() - 4096) : 4096, '\x5a'));
        f.close();

        TextIndex reader(file, TextIndex::Mode::Reader);
        QVERIFY(reader.search(QStringLiteral("filler"), dir.path() + QLatin1Char('/')).isEmpty());
        QVERIFY(QFile::exists(file));

        TextIndex index(file);
        QVERIFY(index.isOpen());
        QCOMPARE(index.movedAside(), file + QStringLiteral(".damaged"));
        QVERIFY(QFile::exists(index.movedAside()));
        QCOMPARE(index.fileCount(), 0);
        QVERIFY(index.store(dir.path(QStringLiteral("a.pdf")), {1, 2, TextIndex::State::Indexed}, {QStringLiteral("again")}));
        QCOMPARE(index.search(QStringLiteral("again"), dir.path() + QLatin1Char('/')).size(), 1);
    }

    // A file another program holds locked for writing is moved aside too,
    // once the wait for it is over, and the index goes on in a new one.
    void lockedIndexIsRebuilt()
    {
        TestDir dir;
        const QString file = dir.path(QStringLiteral("cache/textindex.sqlite"));
        {
            TextIndex index(file);
            QVERIFY(index.store(dir.path(QStringLiteral("a.pdf")), {1, 2, TextIndex::State::Indexed}, {QStringLiteral("old")}));
        }
        sqlite3 *other = nullptr;
        QCOMPARE(sqlite3_open(QFile::encodeName(file).constData(), &other), SQLITE_OK);
        QCOMPARE(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);

        TextIndex index(file);
        QVERIFY(index.isOpen());
        QCOMPARE(index.movedAside(), file + QStringLiteral(".damaged"));
        QVERIFY(index.store(dir.path(QStringLiteral("b.pdf")), {1, 2, TextIndex::State::Indexed}, {QStringLiteral("new")}));
        QCOMPARE(index.search(QStringLiteral("new"), dir.path() + QLatin1Char('/')).size(), 1);
        sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(other);
    }

    // The index is the user's alone: the folder 0700, the file 0600, also
    // when the folder was there before with wider rights.
    void indexIsPrivate()
    {
        TestDir dir;
        const QString folder = dir.mkdir(QStringLiteral("cache/sheafline"));
        QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                                  | QFileDevice::ReadOther | QFileDevice::ExeOther));
        const QString file = folder + QStringLiteral("/textindex.sqlite");
        TextIndex index(file);
        QVERIFY(index.isOpen());
        QVERIFY(index.store(dir.path(QStringLiteral("a.pdf")), {1, 2, TextIndex::State::Indexed}, {QStringLiteral("private")}));
        QCOMPARE(modeOf(folder), 0700);
        QCOMPARE(modeOf(file), 0600);
        for (const char *suffix : {"-wal", "-shm"})
            if (QFile::exists(file + QLatin1String(suffix)))
                QCOMPARE(modeOf(file + QLatin1String(suffix)), 0600);
    }

    // A full index (the size limit stands in for the disk: SQLite answers
    // it with the same SQLITE_FULL) refuses the write, keeps what it had and
    // says so; the indexer stops with one report.
    void fullDiskStopsIndexingOnce()
    {
        TestDir dir;
        const QString file = dir.path(QStringLiteral("cache/textindex.sqlite"));
        {
            TextIndex index(file);
            QVERIFY(index.store(dir.path(QStringLiteral("kept.pdf")), {1, 2, TextIndex::State::Indexed},
                                {QStringLiteral("kept words")}));
            index.setSizeLimit(index.fileBytes() + 64 * 1024);
            QString big;
            for (int i = 0; i < 20000; ++i)
                big += QStringLiteral("w%1 ").arg(i * 7919);
            QVERIFY(!index.store(dir.path(QStringLiteral("big.pdf")), {1, 2, TextIndex::State::Indexed}, {big}));
            QVERIFY(index.diskFull());
            QVERIFY(!index.file(dir.path(QStringLiteral("big.pdf"))));
            QCOMPARE(index.search(QStringLiteral("kept"), dir.path() + QLatin1Char('/')).size(), 1);
        }

        // Through the indexer: many files, a limit they pass.
        World world;
        world.root = world.dir.mkdir(QStringLiteral("root")) + QLatin1Char('/');
        for (int i = 0; i < 12; ++i) {
            QStringList pages;
            for (int p = 0; p < 4; ++p) {
                QString text;
                for (int line = 0; line < 30; ++line)
                    text += QStringLiteral("doc%1 page%2 line%3 %4\n").arg(i).arg(p).arg(line).arg(qHash(i * 1000 + p * 31 + line));
                pages << text;
            }
            QVERIFY(PdfFixtures::writeTextPdf(world.root + QStringLiteral("f%1.pdf").arg(i, 2, 10, QLatin1Char('0')), pages));
        }
        world.indexFile = world.dir.path(QStringLiteral("cache/textindex.sqlite"));
        world.indexer = std::make_unique<TextIndexer>(*m_service, world.indexFile);
        world.indexer->setSizeLimit(256 * 1024);
        QSignalSpy stopped(world.indexer.get(), &TextIndexer::stopped);
        world.indexer->setRoot(world.root);
        QTRY_COMPARE_WITH_TIMEOUT(stopped.size(), 1, 60000);
        QVERIFY(world.indexer->isStopped());
        QVERIFY(!world.indexer->isIndexing());
        QTest::qWait(300);
        QCOMPARE(stopped.size(), 1);
        // What was stored before the limit is still found.
        const QList<TextIndex::Hit> found = world.indexer->search(QStringLiteral("page0"), world.root);
        QVERIFY(!found.isEmpty());
        QVERIFY(found.size() < 12);
    }

    // Forgetting removes the file and every text; a search then finds nothing.
    void forgetAllRemovesTheIndex()
    {
        auto world = indexedWorld();
        QVERIFY(world);
        QVERIFY(!world->indexer->search(QStringLiteral("invoice"), world->root).isEmpty());
        world->indexer->forgetAll();
        QVERIFY(!QFile::exists(world->indexFile));
        QVERIFY(world->indexer->search(QStringLiteral("invoice"), world->root).isEmpty());
        // Used again, it indexes from scratch.
        world->indexer->setRoot(world->root);
        QVERIFY(waitIndexed(*world));
        QCOMPARE(world->indexer->search(QStringLiteral("invoice"), world->root).size(), 2);
    }
};

QTEST_MAIN(TestTextIndex)
#include "tst_textindex.moc"
