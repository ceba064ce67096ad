// The file list takes changes on disk in place: look-ups on a worker, rows
// inserted, removed, renamed and refreshed one by one, never a reset, in the
// list's present order, with the selection, current row and scroll position
// of an attached view left alone.
#include "browse/BrowseRules.h"
#include "browse/FileListModel.h"
#include "browse/FileListView.h"
#include "browse/FolderRead.h"

#include "support/TestDir.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QListView>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTreeView>

#include <thread>

namespace {

QStringList names(const FileListModel *m)
{
    QStringList out;
    for (int r = 0; r < m->rowCount(); ++r)
        out << m->caption(r);
    return out;
}

int rowOf(const FileListModel *m, const QString &name)
{
    return names(m).indexOf(name);
}

// A row's texts as "size|date", empty when the name has no row.
QString textsOf(const FileListModel *m, const QString &name)
{
    const int row = rowOf(m, name);
    if (row < 0)
        return {};
    return m->index(row, 1).data().toString() + u'|' + m->index(row, 2).data().toString();
}

// Changes a model receives in a test: a look-up lands once changesApplied() comes.
bool waitApplied(QSignalSpy &applied, int count = 1)
{
    return applied.count() >= count || QTest::qWaitFor([&] { return applied.count() >= count; }, 10000);
}

} // namespace

class TestFileListChanges : public QObject
{
    Q_OBJECT
    const QLocale locale{QStringLiteral("ja_JP")};

    // a.pdf 1000 bytes (2024), b.pdf 3000 (2022), c.pdf 6000 (2023), notes.txt.
    void makeFolder(TestDir &dir)
    {
        dir.writeFile("a.pdf", QByteArray(1000, 'a'));
        dir.writeFile("b.pdf", QByteArray(3000, 'b'));
        dir.writeFile("c.pdf", QByteArray(6000, 'c'));
        dir.writeFile("notes.txt", "n");
        QVERIFY(dir.setModified("a.pdf", QDateTime(QDate(2024, 1, 1), QTime(9, 0))));
        QVERIFY(dir.setModified("b.pdf", QDateTime(QDate(2022, 1, 1), QTime(9, 0))));
        QVERIFY(dir.setModified("c.pdf", QDateTime(QDate(2023, 1, 1), QTime(9, 0))));
    }

private slots:
    // One change on disk and the call that tells the list of it; the rows,
    // the selection (b.pdf before the change) and one row's texts after it.
    void changeTable_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<int>("sortColumn"); // clicked before the change, -1: none
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QString>("checked");  // "name=size|date", or empty
        const QString bDate = "2022/01/01 09:00";
        QTest::newRow("added PDF") << "create d.pdf" << -1 << QStringList{"a.pdf", "b.pdf", "c.pdf", "d.pdf"} << "b.pdf"
                                   << "d.pdf=4kb|";
        QTest::newRow("added PDF between, digits by value")
            << "create b10.pdf" << -1 << QStringList{"a.pdf", "b.pdf", "b10.pdf", "c.pdf"} << "b.pdf" << "";
        QTest::newRow("added PDF in size order") << "create d.pdf" << 1
                                                 << QStringList{"a.pdf", "b.pdf", "d.pdf", "c.pdf"} << "b.pdf" << "";
        QTest::newRow("added upper-case PDF") << "create D.PDF" << -1
                                              << QStringList{"a.pdf", "b.pdf", "c.pdf", "D.PDF"} << "b.pdf" << "";
        QTest::newRow("added non-PDF ignored") << "create e.txt" << -1 << QStringList{"a.pdf", "b.pdf", "c.pdf"}
                                               << "b.pdf" << "";
        QTest::newRow("added folder named like a PDF")
            << "mkdir f.pdf" << -1 << QStringList{"a.pdf", "b.pdf", "c.pdf", "f.pdf"} << "b.pdf" << "f.pdf=|";
        QTest::newRow("removed") << "remove a.pdf" << -1 << QStringList{"b.pdf", "c.pdf"} << "b.pdf" << "";
        // A row gone takes the selection with it; the views hand it to the row
        // that took its place.
        QTest::newRow("removed, the selected row") << "remove b.pdf" << -1 << QStringList{"a.pdf", "c.pdf"} << "c.pdf"
                                                   << "";
        QTest::newRow("renamed within") << "rename b.pdf z.pdf" << -1 << QStringList{"a.pdf", "c.pdf", "z.pdf"}
                                        << "z.pdf" << "z.pdf=3kb|" + bDate;
        QTest::newRow("renamed within, by date descending")
            << "rename a.pdf 0.pdf" << 22 << QStringList{"0.pdf", "c.pdf", "b.pdf"} << "b.pdf" << "";
        QTest::newRow("renamed onto a listed name") << "rename b.pdf c.pdf" << -1 << QStringList{"a.pdf", "c.pdf"}
                                                    << "c.pdf" << "c.pdf=3kb|" + bDate;
        QTest::newRow("renamed to a non-PDF name") << "rename b.pdf b.txt" << -1 << QStringList{"a.pdf", "c.pdf"}
                                                   << "c.pdf" << "";
        QTest::newRow("renamed from a name not listed")
            << "rename notes.txt notes.pdf" << -1 << QStringList{"a.pdf", "b.pdf", "c.pdf", "notes.pdf"} << "b.pdf"
            << "notes.pdf=1kb|";
        QTest::newRow("rewritten") << "rewrite b.pdf" << -1 << QStringList{"a.pdf", "b.pdf", "c.pdf"} << "b.pdf"
                                   << "b.pdf=10kb|2025/06/30 18:45";
        QTest::newRow("rewritten, moves in size order")
            << "rewrite b.pdf" << 1 << QStringList{"a.pdf", "c.pdf", "b.pdf"} << "b.pdf" << "b.pdf=10kb|2025/06/30 18:45";
        QTest::newRow("folder gone keeps its rows")
            << "remove folder" << -1 << QStringList{"a.pdf", "b.pdf", "c.pdf"} << "b.pdf" << "b.pdf=3kb|" + bDate;
        QTest::newRow("rescan applies only the differences")
            << "rescan" << -1 << QStringList{"b.pdf", "c.pdf", "d.pdf"} << "b.pdf" << "c.pdf=10kb|2025/06/30 18:45";
    }
    void changeTable()
    {
        QFETCH(QString, change);
        QFETCH(int, sortColumn);
        QFETCH(QStringList, rows);
        QFETCH(QString, selected);
        QFETCH(QString, checked);
        TestDir dir;
        makeFolder(dir);
        const QString folder = dir.path() + "/";
        FileListView view;
        FileListModel *m = view.model();
        m->readFolder(folder, locale);
        QTRY_VERIFY(!m->isReading());
        // 22: the date column twice, descending.
        for (int c : sortColumn == 22 ? QList<int>{2, 2} : sortColumn >= 0 ? QList<int>{sortColumn} : QList<int>{})
            m->sortByColumn(c);
        view.selectRow(rowOf(m, "b.pdf"));
        QCOMPARE(view.selectedName(), "b.pdf");

        QSignalSpy resets(m, &QAbstractItemModel::modelReset);
        QSignalSpy layouts(m, &QAbstractItemModel::layoutChanged);
        QSignalSpy applied(m, &FileListModel::changesApplied);
        const QStringList words = change.split(' ');
        const QString op = words.at(0);
        bool lookedUp = true;
        if (op == "create") {
            dir.writeFile(words.at(1), QByteArray(4000, 'd'));
            m->refreshEntries({words.at(1)});
        } else if (op == "mkdir") {
            dir.mkdir(words.at(1));
            m->refreshEntries({words.at(1)});
        } else if (op == "remove" && words.at(1) == "folder") {
            QVERIFY(QDir(dir.path()).removeRecursively());
            m->refreshEntries({"a.pdf", "b.pdf"});
            m->reconcile();
        } else if (op == "remove") {
            QVERIFY(QFile::remove(dir.path(words.at(1))));
            m->refreshEntries({words.at(1)});
        } else if (op == "rename") {
            // A rename onto an existing file replaces it, as rename(2) does.
            if (QFile::exists(dir.path(words.at(2))))
                QVERIFY(QFile::remove(dir.path(words.at(2))));
            QVERIFY(QFile::rename(dir.path(words.at(1)), dir.path(words.at(2))));
            m->renameEntry(words.at(1), words.at(2));
            // Only a name not listed is looked up.
            lookedUp = m->hasPendingChanges();
        } else if (op == "rewrite") {
            dir.writeFile(words.at(1), QByteArray(10 * 1024, 'x'));
            QVERIFY(dir.setModified(words.at(1), QDateTime(QDate(2025, 6, 30), QTime(18, 45))));
            m->refreshEntries({words.at(1)});
        } else if (op == "rescan") {
            QVERIFY(QFile::remove(dir.path("a.pdf")));
            dir.writeFile("d.pdf", "d");
            dir.writeFile("c.pdf", QByteArray(10 * 1024, 'x'));
            QVERIFY(dir.setModified("c.pdf", QDateTime(QDate(2025, 6, 30), QTime(18, 45))));
            m->reconcile();
        }
        if (lookedUp) {
            // Never on the caller's turn: the look-up runs on a worker.
            QVERIFY(m->hasPendingChanges());
            QVERIFY(waitApplied(applied));
            QVERIFY(!m->hasPendingChanges());
        }

        QCOMPARE(names(m), rows);
        QCOMPARE(resets.count(), 0);
        QCOMPARE(view.selectedName(), selected);
        // The selected row is the current one still.
        QCOMPARE(m->caption(view.reportView()->currentIndex().row()), selected);
        if (!checked.isEmpty()) {
            const QString name = checked.section('=', 0, 0);
            const QString texts = checked.section('=', 1);
            // A date left out: the file's own (written just now).
            QCOMPARE(texts.endsWith('|') ? textsOf(m, name).section('|', 0, 0) + '|' : textsOf(m, name), texts);
        }
        // Moves and inserts never fall back to a re-sort of the whole list.
        QCOMPARE(layouts.count(), 0);
    }

    // A burst of 2,000 new files told of in one turn: one look-up, applied
    // in one go, every row at its place.
    void burstOfNewFiles()
    {
        TestDir dir;
        makeFolder(dir);
        FileListView view;
        FileListModel *m = view.model();
        m->readFolder(dir.path() + "/", locale);
        QTRY_VERIFY(!m->isReading());
        view.selectRow(rowOf(m, "b.pdf"));
        QStringList created;
        for (int i = 0; i < 2000; ++i) {
            created << QStringLiteral("scan%1.pdf").arg(i);
            dir.writeFile(created.last(), "x");
        }
        QSignalSpy resets(m, &QAbstractItemModel::modelReset);
        QSignalSpy inserted(m, &QAbstractItemModel::rowsInserted);
        QSignalSpy applied(m, &FileListModel::changesApplied);
        for (const QString &name : std::as_const(created))
            m->refreshEntries({name});
        QVERIFY(waitApplied(applied));
        QCOMPARE(applied.count(), 1);
        QCOMPARE(m->rowCount(), 2003);
        QCOMPARE(resets.count(), 0);
        // After c.pdf, all of them together: one insertion.
        QCOMPARE(inserted.count(), 1);
        QCOMPARE(view.selectedName(), "b.pdf");
        const QCollator collator = BrowseRules::fillCollator(locale);
        for (int r = 1; r < m->rowCount(); ++r)
            QVERIFY2(BrowseRules::compareNames(m->caption(r - 1), m->caption(r), collator) < 0,
                     qPrintable(m->caption(r - 1) + " / " + m->caption(r)));
        QCOMPARE(m->caption(3), "scan0.pdf");
        QCOMPARE(m->caption(4), "scan1.pdf");
        QCOMPARE(m->caption(5), "scan2.pdf");
        QCOMPARE(m->caption(2002), "scan1999.pdf");
    }

    // Changes told of while a read is under way are applied after it: the
    // read may have listed the folder before them.
    void changeDuringRead()
    {
        TestDir dir;
        makeFolder(dir);
        // Enough rows that the read is still under way when readFolder() returns.
        for (int i = 0; i < 2000; ++i)
            dir.writeFile(QStringLiteral("m%1.pdf").arg(i), "m");
        FileListModel m;
        QSignalSpy finished(&m, &FileListModel::readFinished);
        QSignalSpy applied(&m, &FileListModel::changesApplied);
        m.readFolder(dir.path() + "/", locale, 0);
        QVERIFY(m.isReading());
        // The worker has read the folder; what it found has not landed yet.
        const QDeadlineTimer deadline(10000);
        while (FolderRead::running() > 0 && !deadline.hasExpired())
            std::this_thread::yield();
        QVERIFY(m.isReading());
        QVERIFY(QFile::remove(dir.path("a.pdf")));
        dir.writeFile("d.pdf", "d");
        m.refreshEntries({"a.pdf", "d.pdf"});
        QVERIFY(QFile::rename(dir.path("b.pdf"), dir.path("e.pdf")));
        m.renameEntry("b.pdf", "e.pdf");
        QVERIFY(waitApplied(applied));
        QCOMPARE(finished.count(), 1);
        QCOMPARE(applied.count(), 1);
        const QStringList rows = names(&m);
        QCOMPARE(rows.size(), 2003);
        QCOMPARE(rows.mid(0, 3), (QStringList{"c.pdf", "d.pdf", "e.pdf"}));
    }

    // A rename told of while the look-up of the old name is on its way: the
    // look-up lands with what it found before, and the rename is made good
    // by the next one.
    void renameWhileLookUpUnderWay()
    {
        TestDir dir;
        makeFolder(dir);
        FileListModel m;
        m.readFolder(dir.path() + "/", locale);
        QTRY_VERIFY(!m.isReading());
        QSignalSpy applied(&m, &FileListModel::changesApplied);
        dir.writeFile("d.pdf", "d");
        m.refreshEntries({"d.pdf"});
        QCoreApplication::processEvents(); // the turn ends: the look-up starts
        const QDeadlineTimer deadline(10000);
        while (FolderRead::running() > 0 && !deadline.hasExpired())
            std::this_thread::yield();
        QCOMPARE(applied.count(), 0);
        QVERIFY(QFile::rename(dir.path("d.pdf"), dir.path("e.pdf")));
        m.renameEntry("d.pdf", "e.pdf");
        QVERIFY(waitApplied(applied, 2));
        QTRY_VERIFY(!m.hasPendingChanges());
        QCOMPARE(names(&m), (QStringList{"a.pdf", "b.pdf", "c.pdf", "e.pdf"}));
    }

    // A new listing drops the changes of the folder before it.
    void newListingDropsChanges()
    {
        TestDir dir;
        makeFolder(dir);
        dir.writeFile("other/x.pdf", "x");
        FileListModel m;
        m.readFolder(dir.path() + "/", locale);
        QTRY_VERIFY(!m.isReading());
        QSignalSpy applied(&m, &FileListModel::changesApplied);
        dir.writeFile("other/a.pdf", "a");
        m.refreshEntries({"zz.pdf", "a.pdf"});
        m.readFolder(dir.path("other/"), locale);
        QTRY_VERIFY(!m.isReading());
        QVERIFY(!m.hasPendingChanges());
        QCOMPARE(names(&m), (QStringList{"a.pdf", "x.pdf"}));
        QCOMPARE(applied.count(), 0);
    }

    // With a view attached, changes to other rows leave the current row, the
    // selection and the scroll position as they were.
    void viewStaysPut_data()
    {
        QTest::addColumn<int>("style");
        QTest::newRow("report") << int(FileListView::ViewStyle::Report);
        QTest::newRow("small icons") << int(FileListView::ViewStyle::SmallIcon);
    }
    void viewStaysPut()
    {
        QFETCH(int, style);
        TestDir dir;
        for (int i = 0; i < 200; ++i)
            dir.writeFile(QStringLiteral("f%1.pdf").arg(i, 3, 10, QLatin1Char('0')), QByteArray(i * 10, 'f'));
        FileListView view;
        view.resize(240, 200);
        view.setViewStyle(FileListView::ViewStyle(style));
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        FileListModel *m = view.model();
        m->readFolder(dir.path() + "/", locale);
        QTRY_VERIFY(!m->isReading());
        QAbstractItemView *shown = view.currentView();
        QScrollBar *bar = shown->verticalScrollBar();
        // Laid out (the icons in batches) down to the last row.
        QTRY_VERIFY(shown->visualRect(m->index(m->rowCount() - 1, 0)).isValid() && bar->maximum() > 0);
        view.selectRow(rowOf(m, "f100.pdf"));
        shown->scrollTo(m->index(rowOf(m, "f100.pdf"), 0), QAbstractItemView::PositionAtCenter);
        QTRY_VERIFY(bar->value() > 0);
        const int scrolled = bar->value();

        QSignalSpy resets(m, &QAbstractItemModel::modelReset);
        QSignalSpy applied(m, &FileListModel::changesApplied);
        QVERIFY(QFile::remove(dir.path("f010.pdf")));
        QVERIFY(QFile::remove(dir.path("f190.pdf")));
        dir.writeFile("f1001.pdf", "new");
        dir.writeFile("f120.pdf", QByteArray(90000, 'g'));
        m->refreshEntries({"f010.pdf", "f190.pdf", "f1001.pdf", "f120.pdf"});
        QVERIFY(QFile::rename(dir.path("f150.pdf"), dir.path("g150.pdf")));
        m->renameEntry("f150.pdf", "g150.pdf");
        QVERIFY(waitApplied(applied));
        QCOMPARE(m->rowCount(), 199);
        QCOMPARE(resets.count(), 0);
        QCOMPARE(view.selectedName(), "f100.pdf");
        QCOMPARE(m->caption(shown->currentIndex().row()), "f100.pdf");
        // The icons are laid out again in batches: the position comes back with the last.
        QTRY_COMPARE(bar->value(), scrolled);
        QCOMPARE(textsOf(m, "f120.pdf").section('|', 0, 0), "88kb");
    }
};

QTEST_MAIN(TestFileListChanges)
#include "tst_filelistchanges.moc"
