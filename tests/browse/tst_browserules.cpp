// The pure rules of browsing: names, texts, orders, paths, the rename target.
#include "browse/BrowseRules.h"

#include "base/ProgramPaths.h"

#include <QTest>

#include <algorithm>

using namespace BrowseRules;

class TestBrowseRules : public QObject
{
    Q_OBJECT
private slots:
    void sizeText_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << qint64(0) << "0kb";
        QTest::newRow("one byte") << qint64(1) << "1kb";
        QTest::newRow("exactly 1 KiB") << qint64(1024) << "1kb";
        QTest::newRow("one over") << qint64(1025) << "2kb";
        QTest::newRow("10 KiB") << qint64(10240) << "10kb";
        QTest::newRow("just over 4 GiB") << (qint64(4) << 30) + 1 << "4194305kb";
        QTest::newRow("5 GiB") << (qint64(5) << 30) << "5242880kb";
        QTest::newRow("1 TiB") << (qint64(1) << 40) << "1073741824kb";
    }
    void sizeText()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(BrowseRules::sizeText(bytes), text);
    }

    void fillOrder_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("sorted");
        QTest::addColumn<QString>("locale");
        QTest::newRow("letters before case")
            << QStringList{"b.pdf", "B.pdf", "a.pdf", "C.pdf"}
            << QStringList{"a.pdf", "b.pdf", "B.pdf", "C.pdf"} << "en_US";
        QTest::newRow("digits by value") << QStringList{"10.pdf", "2.pdf", "1.pdf"}
                                         << QStringList{"1.pdf", "2.pdf", "10.pdf"} << "en_US";
        QTest::newRow("digits inside names, case after value")
            << QStringList{"scan10.pdf", "Scan3.pdf", "scan2.pdf", "scan3.pdf"}
            << QStringList{"scan2.pdf", "scan3.pdf", "Scan3.pdf", "scan10.pdf"} << "en_US";
        // The C locale collates by code point: names still read as people read them.
        QTest::newRow("the C locale: digits by value, case after letters")
            << QStringList{"scan10.pdf", "Scan3.pdf", "scan2.pdf", "b.pdf"}
            << QStringList{"b.pdf", "scan2.pdf", "Scan3.pdf", "scan10.pdf"} << "C";
        // One composed, one not: the collator holds them equal, the order does not.
        QTest::newRow("equal to the collator") << QStringList{"\u00e9.pdf", "e\u0301.pdf"}
                                               << QStringList{"e\u0301.pdf", "\u00e9.pdf"} << "en_US";
        QTest::newRow("empty") << QStringList{} << QStringList{} << "en_US";
    }
    void fillOrder()
    {
        QFETCH(QStringList, names);
        QFETCH(QStringList, sorted);
        QFETCH(QString, locale);
        QList<FileEntry> entries;
        for (const QString &n : names)
            entries.append(FileEntry{n, {}, {}, false});
        sortForFill(entries, fillCollator(QLocale(locale)));
        QStringList got;
        for (const FileEntry &e : entries)
            got << e.name;
        QCOMPARE(got, sorted);
    }

    // The list's column order, ascending: sizes by bytes, dates by time,
    // ties by name; never by the texts shown.
    void compareEntries_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("first"); // name of item1 (item2 is "b.pdf")
        QTest::addColumn<qint64>("firstSize");
        QTest::addColumn<qint64>("firstTime");
        QTest::addColumn<int>("result");
        const qint64 day = 86400;
        QTest::newRow("names") << 0 << "a.pdf" << qint64(1) << qint64(0) << -1;
        QTest::newRow("names, digits by value") << 0 << "b10.pdf" << qint64(1) << qint64(0) << 1;
        QTest::newRow("same name") << 0 << "b.pdf" << qint64(9) << qint64(9) << 0;
        QTest::newRow("sizes in bytes: 2 KB before 10 KB") << 1 << "z.pdf" << qint64(2000) << qint64(0) << -1;
        QTest::newRow("larger size after") << 1 << "a.pdf" << qint64(20 * 1024) << qint64(0) << 1;
        QTest::newRow("same size: by name") << 1 << "c.pdf" << qint64(10 * 1024) << qint64(0) << 1;
        QTest::newRow("older first") << 2 << "z.pdf" << qint64(0) << qint64(-day) << -1;
        QTest::newRow("newer after") << 2 << "a.pdf" << qint64(0) << qint64(day) << 1;
        QTest::newRow("same time: by name") << 2 << "a.pdf" << qint64(0) << qint64(0) << -1;
    }
    void compareEntries()
    {
        QFETCH(int, column);
        QFETCH(QString, first);
        QFETCH(qint64, firstSize);
        QFETCH(qint64, firstTime);
        QFETCH(int, result);
        const qint64 t0 = 1700000000;
        // Texts that would give the other order, were they compared.
        FileEntry a{first, "9kb", "2099/01/01 00:00", false, firstSize, t0 + firstTime};
        FileEntry b{"b.pdf", "10kb", "2000/01/01 00:00", false, 10 * 1024, t0};
        const QCollator c = fillCollator(QLocale(QStringLiteral("en_US")));
        const auto sign = [](int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); };
        QCOMPARE(sign(BrowseRules::compareEntries(a, b, column, c)), result);
        QCOMPARE(sign(BrowseRules::compareEntries(b, a, column, c)), -result);
    }

    // A folder has no size: it comes before every file, an empty one too.
    void folderBeforeFilesBySize()
    {
        const QCollator c = fillCollator(QLocale(QStringLiteral("en_US")));
        const FileEntry folder{"z.pdf", {}, {}, true, -1, 0};
        const FileEntry empty{"a.pdf", "0kb", {}, false, 0, 0};
        QVERIFY(BrowseRules::compareEntries(folder, empty, SizeColumn, c) < 0);
        QVERIFY(BrowseRules::compareEntries(empty, folder, SizeColumn, c) > 0);
    }

    void pdfNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("pdf");
        QTest::newRow("lower") << "a.pdf" << true;
        QTest::newRow("upper") << "A.PDF" << true;
        QTest::newRow("mixed") << "a.Pdf" << true;
        QTest::newRow("bare extension") << ".pdf" << true;
        QTest::newRow("other") << "a.txt" << false;
        QTest::newRow("pdf inside") << "a.pdf.txt" << false;
        QTest::newRow("no dot") << "apdf" << false;
    }
    void pdfNames()
    {
        QFETCH(QString, name);
        QFETCH(bool, pdf);
        QCOMPARE(isPdfName(name), pdf);
    }

    // The root and node paths of the browser rely on this shared helper.
    void trailingDelimiter_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("result");
        QTest::newRow("root stays") << "/" << "/";
        QTest::newRow("appended") << "/home/docs" << "/home/docs/";
        QTest::newRow("kept") << "/home/docs/" << "/home/docs/";
        QTest::newRow("empty becomes root") << "" << "/";
        QTest::newRow("relative") << "docs" << "docs/";
    }
    void trailingDelimiter()
    {
        QFETCH(QString, path);
        QFETCH(QString, result);
        QCOMPARE(sheafline::withTrailingDelimiter(path), result);
    }

    void nodePath_data()
    {
        QTest::addColumn<QString>("root");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QString>("path");
        QTest::newRow("two levels") << "/data/Docs/" << QStringList{"Invoices", "2019"}
                                    << "/data/Docs/Invoices/2019/";
        QTest::newRow("file system root, no doubled delimiter") << "/" << QStringList{"home"} << "/home/";
        QTest::newRow("top level") << "/r/" << QStringList{"a b"} << "/r/a b/";
        QTest::newRow("no node") << "/r/" << QStringList{} << "/r/";
    }
    void nodePath()
    {
        QFETCH(QString, root);
        QFETCH(QStringList, texts);
        QFETCH(QString, path);
        QCOMPARE(BrowseRules::nodePath(root, texts), path);
    }

    void renameTarget_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("target");
        QTest::newRow("other extension") << "report.txt" << "report.pdf";
        QTest::newRow("no extension") << "report" << "report.pdf";
        QTest::newRow("upper-case extension") << "a.b.PDF" << "a.b.pdf";
        QTest::newRow("dot in a folder part") << "drafts.old/plan" << "drafts.old/plan.pdf";
        QTest::newRow("empty") << "" << ".pdf";
        QTest::newRow("trailing dot") << "name." << "name.pdf";
        QTest::newRow("japanese") << "請求書.txt" << "請求書.pdf";
    }
    void renameTarget()
    {
        QFETCH(QString, typed);
        QFETCH(QString, target);
        QCOMPARE(BrowseRules::renameTarget(typed), target);
    }

    // The tree's order of sub-folders, given in the scrambled order a
    // directory read returns them.
    void folderOrder_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("sorted");
        QTest::newRow("numbered, as read")
            << QStringList{"folder14", "folder25", "folder17", "folder3", "folder1"}
            << QStringList{"folder1", "folder14", "folder17", "folder25", "folder3"};
        QTest::newRow("letter case ignored")
            << QStringList{"beta", "Alpha", "gamma", "Delta"}
            << QStringList{"Alpha", "beta", "Delta", "gamma"};
        QTest::newRow("case-only twins by code, upper first")
            << QStringList{"report", "Report", "REPORT", "Reporta"}
            << QStringList{"REPORT", "Report", "report", "Reporta"};
        QTest::newRow("hidden and marks")
            << QStringList{"zeta", ".config", "_old", "Ärger", "Apfel"}
            << QStringList{".config", "_old", "Apfel", "zeta", "Ärger"};
        QTest::newRow("japanese") << QStringList{"請求書", "見積書", "2020", "あ"}
                                  << QStringList{"2020", "あ", "見積書", "請求書"};
    }
    void folderOrder()
    {
        QFETCH(QStringList, names);
        QFETCH(QStringList, sorted);
        QStringList got = names;
        BrowseRules::sortFolderNames(got);
        QCOMPARE(got, sorted);
        // Any starting order gives the same result.
        std::reverse(names.begin(), names.end());
        BrowseRules::sortFolderNames(names);
        QCOMPARE(names, sorted);
    }

    void oneLineName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("shown");
        QTest::newRow("plain") << "report.pdf" << "report.pdf";
        QTest::newRow("newline") << "line1\nline2.pdf" << "line1↵line2.pdf";
        QTest::newRow("carriage return and newline") << "a\r\nb.pdf" << "a↵↵b.pdf";
        QTest::newRow("unicode separators") << QStringLiteral("a\u2028b\u2029c.pdf") << "a↵b↵c.pdf";
        QTest::newRow("tab kept") << "a\tb.pdf" << "a\tb.pdf";
    }
    void oneLineName()
    {
        QFETCH(QString, name);
        QFETCH(QString, shown);
        QCOMPARE(BrowseRules::oneLineName(name), shown);
    }
};

QTEST_GUILESS_MAIN(TestBrowseRules)
#include "tst_browserules.moc"
