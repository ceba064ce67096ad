// Native file names: the bytes as the file system spells them, their text
// for the screen, and the path pieces the change layers build them from.
#include "base/NativeFileName.h"
#include "base/NativeFileNameQt.h"

#include <QTest>

using sheafline::NativeFileName;

namespace {

QByteArray bytes(const std::string &s)
{
    return QByteArray(s.data(), qsizetype(s.size()));
}

} // namespace

class TestNativeFileName : public QObject
{
    Q_OBJECT
private slots:
    void displayText_data()
    {
        // Replacement character U+FFFD in UTF-8.
        const QByteArray r("\xEF\xBF\xBD");
        QTest::addColumn<QByteArray>("native");
        QTest::addColumn<QByteArray>("shown");
        QTest::newRow("ASCII") << QByteArray("/a/b.pdf") << QByteArray("/a/b.pdf");
        QTest::newRow("two-byte UTF-8") << QByteArray("/caf\xC3\xA9.pdf") << QByteArray("/caf\xC3\xA9.pdf");
        QTest::newRow("three-byte UTF-8 (Japanese)") << QByteArray("/\xE6\x9B\xB8\xE9\xA1\x9E.pdf")
                                                     << QByteArray("/\xE6\x9B\xB8\xE9\xA1\x9E.pdf");
        QTest::newRow("four-byte UTF-8") << QByteArray("\xF0\x9F\x93\x84.pdf") << QByteArray("\xF0\x9F\x93\x84.pdf");
        QTest::newRow("bytes that are never UTF-8") << QByteArray("\xff\xfe.pdf") << r + r + ".pdf";
        QTest::newRow("Latin-1 name") << QByteArray("caf\xE9.pdf") << "caf" + r + ".pdf";
        QTest::newRow("lone continuation byte") << QByteArray("a\x80z") << "a" + r + "z";
        QTest::newRow("sequence cut short at the end") << QByteArray("a\xE6\x9B") << "a" + r + r;
        QTest::newRow("sequence cut short by ASCII") << QByteArray("\xE6" "a") << r + "a";
        QTest::newRow("overlong slash (C0 AF)") << QByteArray("\xC0\xAF") << r + r;
        QTest::newRow("overlong three-byte NUL") << QByteArray("\xE0\x80\x80") << r + r + r;
        QTest::newRow("overlong four-byte") << QByteArray("\xF0\x80\x80\xAF") << r + r + r + r;
        QTest::newRow("surrogate D800") << QByteArray("\xED\xA0\x80") << r + r + r;
        QTest::newRow("surrogate DFFF") << QByteArray("x\xED\xBF\xBFy") << "x" + r + r + r + "y";
        QTest::newRow("last before surrogates (D7FF)") << QByteArray("\xED\x9F\xBF") << QByteArray("\xED\x9F\xBF");
        QTest::newRow("past U+10FFFF") << QByteArray("\xF4\x90\x80\x80") << r + r + r + r;
        QTest::newRow("U+10FFFF itself") << QByteArray("\xF4\x8F\xBF\xBF") << QByteArray("\xF4\x8F\xBF\xBF");
        QTest::newRow("F8 lead byte") << QByteArray("\xF8\x88\x80\x80\x80") << r + r + r + r + r;
        QTest::newRow("empty") << QByteArray() << QByteArray();
    }
    void displayText()
    {
        QFETCH(QByteArray, native);
        QFETCH(QByteArray, shown);
        const NativeFileName name(native.toStdString());
        QCOMPARE(name.native(), native.toStdString()); // kept as given
        QCOMPARE(bytes(name.displayText()), shown);
    }

    void pieces_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("parent");
        QTest::addColumn<QByteArray>("fileName");
        QTest::newRow("file in a folder") << QByteArray("/a/b/c.pdf") << QByteArray("/a/b") << QByteArray("c.pdf");
        QTest::newRow("top-level folder") << QByteArray("/a") << QByteArray("/") << QByteArray("a");
        QTest::newRow("root") << QByteArray("/") << QByteArray() << QByteArray();
        QTest::newRow("bare name") << QByteArray("c.pdf") << QByteArray() << QByteArray("c.pdf");
        QTest::newRow("trailing delimiter") << QByteArray("/a/b/") << QByteArray("/a/b") << QByteArray();
        QTest::newRow("relative path") << QByteArray("a/b") << QByteArray("a") << QByteArray("b");
        QTest::newRow("non-UTF-8 bytes kept") << QByteArray("/\xff/\xfe.pdf") << QByteArray("/\xff")
                                              << QByteArray("\xfe.pdf");
        QTest::newRow("empty") << QByteArray() << QByteArray() << QByteArray();
    }
    void pieces()
    {
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, parent);
        QFETCH(QByteArray, fileName);
        const NativeFileName name(path.toStdString());
        QCOMPARE(bytes(name.parent().native()), parent);
        const auto file = name.fileName();
        QCOMPARE(QByteArray(file.data(), qsizetype(file.size())), fileName);
    }

    void join_data()
    {
        QTest::addColumn<QByteArray>("folder");
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("joined");
        QTest::newRow("folder without delimiter") << QByteArray("/a") << QByteArray("b.pdf") << QByteArray("/a/b.pdf");
        QTest::newRow("folder with delimiter") << QByteArray("/a/") << QByteArray("b.pdf") << QByteArray("/a/b.pdf");
        QTest::newRow("root") << QByteArray("/") << QByteArray("b") << QByteArray("/b");
        QTest::newRow("empty folder: the name alone") << QByteArray() << QByteArray("b") << QByteArray("b");
        QTest::newRow("bytes as they are") << QByteArray("/\xff") << QByteArray("\xfe") << QByteArray("/\xff/\xfe");
    }
    void join()
    {
        QFETCH(QByteArray, folder);
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, joined);
        const NativeFileName path = NativeFileName(folder.toStdString()) / name.toStdString();
        QCOMPARE(bytes(path.native()), joined);
        // And back apart.
        QCOMPARE(QByteArray(path.fileName().data(), qsizetype(path.fileName().size())), name);
    }

    // Qt's paths convert both ways; a name that is not UTF-8 does not.
    void qtAdapter()
    {
        const QString text = QStringLiteral("/docs/\u66F8\u985E.pdf");
        QCOMPARE(sheafline::toQString(sheafline::toNativeFileName(text)), text);
        QCOMPARE(bytes(sheafline::toNativeFileName(text).native()), QByteArray("/docs/\xE6\x9B\xB8\xE9\xA1\x9E.pdf"));
        // Which is why the layers keep the kernel's bytes: through QString
        // such a name comes back as another one.
        const NativeFileName odd(std::string("/docs/\xff.pdf"));
        QCOMPARE(sheafline::toQString(odd), QStringLiteral("/docs/\uFFFD.pdf"));
        QVERIFY(sheafline::toNativeFileName(sheafline::toQString(odd)) != odd);
    }

    void ordering()
    {
        const NativeFileName a(std::string("/a")), b(std::string("/b")), a2(std::string("/a"));
        QVERIFY(a == a2);
        QVERIFY(a != b);
        QVERIFY(a < b);
        QVERIFY(NativeFileName().isEmpty());
        QVERIFY(!a.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestNativeFileName)
#include "tst_nativefilename.moc"
