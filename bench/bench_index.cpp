// sheafline-bench index [folder [keep-folder]]
//
// The full-text index on a real folder (default: the corpus), with an index
// file of its own (never the user's):
// 1. index_ratio: building the index of the folder (walk, every file's text
//    read by the render service's background lane through the program's
//    engine, stored) against the bare engine (QtPdf in this process)
//    extracting the same text serially, measured in the same run;
// 2. text_mb and index_mb: the extracted text (UTF-8) and the index file;
// 3. index_recall: of 1,000 strings sampled from the bare extraction, the
//    share whose search finds the file they came from;
// 4. query_ms_p95 and query_short_ms_p95 over 10,000 documents (the
//    folder's texts copied, each copy's words made its own), for queries of
//    three characters and more, and of one and two;
// 5. step_p95_ms_during_index: stepping through the folder (Enter -> first
//    page shown) while the index is built, and the same without, in the
//    same run.
#include "BenchSupport.h"

#include "browse/FileListView.h"
#include "browse/FileListModel.h"
#include "browse/TextIndex.h"
#include "browse/TextIndexer.h"
#include "viewer/TAcroPDF.h"
#include "viewer/isolated/PdfEngines.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QPdfDocument>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTextStream>

namespace {

double msSince(const QElapsedTimer &t)
{
    return t.nsecsElapsed() / 1e6;
}

struct Extracted
{
    QString path;
    QStringList pages;
};

// The bare engine: every page's text of every file, serially, in process.
QList<Extracted> bareExtract(const QStringList &files, double *ms)
{
    QList<Extracted> out;
    QElapsedTimer t;
    t.start();
    for (const QString &path : files) {
        QPdfDocument doc;
        if (doc.load(path) != QPdfDocument::Error::None)
            continue;
        Extracted e{path, {}};
        for (int page = 0; page < doc.pageCount(); ++page)
            e.pages << doc.getAllText(page).text();
        out << e;
    }
    *ms = msSince(t);
    return out;
}

// Builds the index of `folder` through the render service; the time until
// every file is stored.
double buildIndex(PdfRenderService &service, const QString &file, const QString &folder)
{
    QFile::remove(file);
    QFile::remove(file + QStringLiteral("-wal"));
    QFile::remove(file + QStringLiteral("-shm"));
    TextIndexer indexer(service, file);
    QElapsedTimer t;
    t.start();
    indexer.setRoot(folder);
    bench::waitUntil([&] { return indexer.total() > 0 && !indexer.isIndexing(); }, 30 * 60 * 1000);
    indexer.sync();
    return msSince(t);
}

// The window the user steps in: the list and the viewer.
struct Window
{
    PdfEngines engines{PdfEngines::kindFromEnvironment()};
    QWidget widget;
    FileListView *list;
    TAcroPDF *acro;

    Window()
    {
        auto *layout = new QHBoxLayout(&widget);
        list = new FileListView(&widget);
        acro = new TAcroPDF(&widget, TAcroPDF::defaultCacheBytes, engines.factory(),
                            [this](int ms) { engines.shortenWait(ms); });
        layout->addWidget(list);
        layout->addWidget(acro);
        list->setFixedSize(400, 600);
        acro->setMinimumSize(600, 600);
        widget.show();
        QCoreApplication::processEvents();
    }
};

// A substring of one page of one file, of `minLen` ... `maxLen` characters,
// that is no white space only; the file it came from.
std::optional<QPair<QString, QString>> sample(const QList<Extracted> &texts, QRandomGenerator &rng, int minLen,
                                              int maxLen)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const Extracted &e = texts.at(rng.bounded(int(texts.size())));
        if (e.pages.isEmpty())
            continue;
        const QString &page = e.pages.at(rng.bounded(int(e.pages.size())));
        const int len = minLen + rng.bounded(maxLen - minLen + 1);
        if (page.size() < len)
            continue;
        const QString s = page.mid(rng.bounded(int(page.size() - len + 1)), len);
        // Whole characters, no break inside (the viewer's find works on lines too).
        if (s.front().isLowSurrogate() || s.back().isHighSurrogate() || s.contains(QLatin1Char('\n'))
            || s.contains(QLatin1Char('\r')) || s.trimmed().isEmpty() || s.simplified().size() < minLen)
            continue;
        return qMakePair(s.simplified(), e.path);
    }
    return std::nullopt;
}

int run(const QStringList &args)
{
    const QString folder = args.isEmpty() ? bench::corpusFolder() : args.first();
    if (folder.isEmpty() || !QDir(folder).exists()) {
        QTextStream(stderr) << "usage: sheafline-bench index [folder]  (no corpus found)\n";
        return 2;
    }
    const QString root = QDir(folder).absolutePath() + QLatin1Char('/');
    // The index files go to a temporary folder, or are kept in the one given
    // second (for a look at them afterwards).
    QTemporaryDir temporary;
    const QDir work(args.size() > 1 ? args.at(1) : temporary.path());
    const QString indexFile = work.filePath(QStringLiteral("sheafline/textindex.sqlite"));
    QStringList files;
    for (const QString &f : bench::pdfFiles(folder))
        files << f;
    if (files.isEmpty()) {
        QTextStream(stderr) << "no PDF files in " << folder << "\n";
        return 2;
    }
    QTextStream out(stdout);

    // 1. Building against the bare extraction, in turns (first one warms the
    // file cache for both).
    Window w;
    PdfRenderService &service = *w.acro->renderService();
    double bareMs = 0;
    QList<Extracted> texts = bareExtract(files, &bareMs);
    QList<double> bare, built;
    for (int round = 0; round < 2; ++round) {
        built << buildIndex(service, indexFile, root);
        bareExtract(files, &bareMs);
        bare << bareMs;
    }
    const double ratio = bench::median(built) / bench::median(bare);

    // What storing alone costs: the same texts into an index, serially.
    double storeMs = 0;
    {
        const QString storeFile = work.filePath(QStringLiteral("store/textindex.sqlite"));
        QFile::remove(storeFile);
        TextIndex store(storeFile);
        QElapsedTimer t;
        t.start();
        for (const Extracted &e : std::as_const(texts))
            store.store(e.path, {1, 1, TextIndex::State::Indexed}, e.pages);
        storeMs = msSince(t);
    }

    // 2. Sizes.
    qint64 textBytes = 0;
    for (const Extracted &e : std::as_const(texts))
        for (const QString &p : e.pages)
            textBytes += p.toUtf8().size();
    // The index as built: its indexer has gone, its log is in the file.
    const qint64 indexBytes = QFileInfo(indexFile).size() + QFileInfo(indexFile + QStringLiteral("-wal")).size();

    // 3. Recall.
    QRandomGenerator rng(20261212);
    int asked = 0, found = 0;
    QList<QString> missed;
    {
        TextIndex reader(indexFile, TextIndex::Mode::Reader);
        QList<Extracted> withText;
        for (const Extracted &e : std::as_const(texts))
            if (!e.pages.join(QString()).trimmed().isEmpty())
                withText << e;
        while (asked < 1000 && !withText.isEmpty()) {
            const auto s = sample(withText, rng, 1, 16);
            if (!s)
                break;
            ++asked;
            const QList<TextIndex::Hit> hits = reader.search(s->first, root, 1000000);
            const bool hit = std::any_of(hits.cbegin(), hits.cend(), [&](const TextIndex::Hit &h) { return h.path == s->second; });
            if (hit)
                ++found;
            else if (missed.size() < 5)
                missed << s->first + QStringLiteral(" in ") + s->second;
        }
    }

    // 4. Queries over 10,000 documents: the folder's texts again and again,
    // each copy's words made its own (a copy number added to each word).
    const QString bigFile = work.filePath(QStringLiteral("big/textindex.sqlite"));
    QList<double> longQueries, shortQueries;
    {
        QFile::remove(bigFile);
        TextIndex big(bigFile);
        constexpr int documents = 10000;
        const QString bigRoot = QStringLiteral("/copies/");
        big.store(QStringLiteral("/copies/x"), {0, 0, TextIndex::State::NoText}); // warm
        QElapsedTimer fill;
        fill.start();
        for (int i = 0; i < documents; ++i) {
            const Extracted &e = texts.at(i % texts.size());
            const int copy = i / int(texts.size());
            QStringList pages;
            for (const QString &page : e.pages) {
                if (copy == 0) {
                    pages << page;
                    continue;
                }
                QString distinct;
                distinct.reserve(page.size() + page.size() / 4);
                const QString tag = QString::number(copy);
                for (const QChar c : page) {
                    if (c.isSpace())
                        distinct += tag;
                    distinct += c;
                }
                pages << distinct;
            }
            big.store(bigRoot + QStringLiteral("%1/%2").arg(copy).arg(QFileInfo(e.path).fileName()),
                      {i, i, TextIndex::State::Indexed}, pages);
        }
        out << "# 10,000 documents stored in " << qRound(msSince(fill)) << " ms, "
            << big.fileBytes() / (1024 * 1024) << " MB\n";
        out.flush();
        QList<Extracted> withText;
        for (const Extracted &e : std::as_const(texts))
            if (!e.pages.join(QString()).trimmed().isEmpty())
                withText << e;
        for (int i = 0; i < 200; ++i) {
            if (const auto s = sample(withText, rng, 3, 12)) {
                QElapsedTimer t;
                t.start();
                big.search(s->first, bigRoot);
                longQueries << msSince(t);
            }
            if (const auto s = sample(withText, rng, 1, 2)) {
                QElapsedTimer t;
                t.start();
                big.search(s->first, bigRoot);
                shortQueries << msSince(t);
            }
        }
    }

    // 5. Stepping with and without the index being built.
    const int stepCount = qMin<int>(int(files.size()), 150);
    const QStringList stepped = files.mid(0, stepCount);
    QList<double> plain = bench::stepThrough(w.acro, stepped, [] { return true; });
    QFile::remove(indexFile);
    QFile::remove(indexFile + QStringLiteral("-wal"));
    QFile::remove(indexFile + QStringLiteral("-shm"));
    QList<double> during;
    int storedWhileStepping = 0;
    {
        TextIndexer indexer(service, indexFile);
        indexer.setRoot(root);
        bench::waitUntil([&] { return indexer.total() > 0; }, 60000);
        const int before = indexer.done();
        during = bench::stepThrough(w.acro, stepped, [&] { return indexer.isIndexing(); });
        storedWhileStepping = indexer.done() - before;
    }

    bench::report("index_ratio", ratio);
    bench::report("index_build_ms", bench::median(built));
    bench::report("bare_extract_ms", bench::median(bare));
    bench::report("store_only_ms", storeMs);
    bench::report("index_files", files.size());
    bench::report("text_mb", textBytes / (1024.0 * 1024.0));
    bench::report("index_mb", indexBytes / (1024.0 * 1024.0));
    bench::report("index_recall", asked ? double(found) / asked : 0);
    bench::report("recall_samples", asked);
    for (const QString &m : std::as_const(missed))
        bench::reportText("recall_missed", m);
    bench::report("query_ms_p95", bench::percentile(longQueries, 95));
    bench::report("query_ms_p50", bench::median(longQueries));
    bench::report("query_short_ms_p95", bench::percentile(shortQueries, 95));
    bench::report("query_short_ms_p50", bench::median(shortQueries));
    bench::report("step_p95_ms_during_index", bench::percentile(during, 95));
    bench::report("step_p50_ms_during_index", bench::median(during));
    bench::report("steps_during_index", during.size());
    bench::report("files_indexed_while_stepping", storedWhileStepping);
    bench::report("step_p95_ms_without_index", bench::percentile(plain, 95));
    bench::report("step_p50_ms_without_index", bench::median(plain));
    return 0;
}

} // namespace

SHEAFLINE_BENCH("index", "[folder [keep-folder]]  the full-text index: build time against the bare engine, size, recall, query "
                         "times over 10,000 documents, stepping while it is built",
                run);
