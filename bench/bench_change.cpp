// Change figures: a folder of 10,000 PDFs listed in the file list, one file
// created in it; the time from refreshEntries() to its row being present,
// as a ratio to a full readFolder() of the same folder in the same run.
#include "BenchSupport.h"

#include "browse/FileListModel.h"
#include "browse/FileListView.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

namespace {

const QByteArray kSmallPdf =
    "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n"
    "2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>endobj\n"
    "3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 200]>>endobj\n"
    "trailer<</Root 1 0 R>>\n%%EOF\n";

bool writePdf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(kSmallPdf) == kSmallPdf.size();
}

int runChange(const QStringList &args)
{
    const int rounds = args.size() > 1 ? qMax(1, args.at(1).toInt()) : 31;
    QTemporaryDir temp(args.isEmpty() ? QDir::tempPath() + "/sheafline-bench-XXXXXX"
                                      : args.first() + "/sheafline-bench-XXXXXX");
    if (!temp.isValid()) {
        std::fprintf(stderr, "cannot create a temporary folder\n");
        return 1;
    }
    const QString listDir = temp.filePath("list");
    QDir().mkpath(listDir);
    for (int i = 0; i < 10000; ++i) {
        if (!writePdf(QStringLiteral("%1/Document %2.pdf").arg(listDir).arg(i, 5, 10, QLatin1Char('0')))) {
            std::fprintf(stderr, "cannot write the PDF folder\n");
            return 1;
        }
    }
    const QString folder = listDir + '/';
    const QLocale locale = QLocale::system();

    // Shown and laid out as the window shows it.
    FileListView list;
    list.resize(271, 400);
    list.fitColumns(271, 60, 85, 21);
    list.show();
    FileListModel *model = list.model();
    QString awaited;
    bool present = false;
    QObject::connect(model, &QAbstractItemModel::rowsInserted, [&](const QModelIndex &, int first, int last) {
        for (int row = first; row <= last && !present; ++row)
            present = model->caption(row) == awaited;
    });
    const auto fullRead = [&] {
        model->readFolder(folder, locale);
        while (model->isReading())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QCoreApplication::processEvents();
    };
    fullRead(); // warm the caches

    QList<double> reaction, full;
    for (int r = 0; r < rounds; ++r) {
        QElapsedTimer t;
        t.start();
        fullRead();
        full << t.nsecsElapsed() / 1e6;

        // A name in the middle of the folder's order.
        awaited = QStringLiteral("Document 05000 copy %1.pdf").arg(r);
        const QString path = folder + awaited;
        if (!writePdf(path)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
        present = false;
        t.restart();
        model->refreshEntries({awaited});
        while (!present)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        reaction << t.nsecsElapsed() / 1e6;
        if (model->rowCount() != 10001) {
            std::fprintf(stderr, "unexpected result: %d rows\n", model->rowCount());
            return 1;
        }
        QFile::remove(path);
        // Let the look-up's end land before the next read.
        while (model->hasPendingChanges())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }

    bench::report("change_reaction_ms", bench::median(reaction));
    bench::report("change_full_read_ms", bench::median(full));
    bench::report("change_ratio", bench::median(reaction) / bench::median(full));
    return 0;
}

} // namespace

SHEAFLINE_BENCH("change", "one PDF created in a listed folder of 10,000: time to its row, as a ratio to a full read [tmpdir] [rounds]", runChange);
