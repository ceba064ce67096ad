// The engine's file device: every read gives the file's own bytes, whatever
// mix of small, large, backward and past-the-end reads the engine makes; a
// file cut short under it ends early; only regular files are taken.
#include "viewer/PdfFileDevice.h"

#include "support/TestDir.h"

#include <QFile>
#include <QRandomGenerator>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Read = QPair<qint64, qint64>; // offset, length
constexpr qint64 K = PdfFileDevice::kReadAhead;

QByteArray randomBytes(qint64 size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator gen(42);
    gen.fillRange(reinterpret_cast<quint32 *>(bytes.data()), size / 4);
    return bytes;
}

std::unique_ptr<PdfFileDevice> deviceFor(const QString &path)
{
    return PdfFileDevice::fromDescriptor(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC));
}

} // namespace

Q_DECLARE_METATYPE(QList<Read>)

class TestPdfFileDevice : public QObject
{
    Q_OBJECT
private slots:
    void readsGiveTheFilesBytes_data()
    {
        QTest::addColumn<QList<Read>>("reads");
        QTest::newRow("small reads from the start") << QList<Read>{{0, 10}, {10, 100}, {110, 4000}};
        QTest::newRow("across the read-ahead's end") << QList<Read>{{0, 10}, {K - 5, 10}, {K - 1, 2}};
        QTest::newRow("larger than the read-ahead") << QList<Read>{{3, 10}, {7, K + 100}, {20, 2 * K}};
        QTest::newRow("backwards, as a trailer first") << QList<Read>{{2 * K + 50, 100}, {1000, 50}, {2 * K, 60}};
        QTest::newRow("up to the end and past it") << QList<Read>{{3 * K - 10, 10}, {3 * K - 10, 50}, {3 * K, 10}};
        QTest::newRow("nothing") << QList<Read>{{5, 0}};
    }
    void readsGiveTheFilesBytes()
    {
        QFETCH(QList<Read>, reads);
        TestDir dir;
        const QByteArray bytes = randomBytes(3 * K);
        const QString path = dir.writeFile("data.pdf", bytes);
        const auto device = deviceFor(path);
        QVERIFY(device);
        QCOMPARE(device->size(), bytes.size());
        for (const Read &r : reads) {
            QVERIFY(device->seek(r.first));
            const QByteArray got = device->read(r.second);
            QCOMPARE(got, bytes.mid(r.first, r.second));
        }
    }

    // A file cut short after it was opened: what is gone reads as the end,
    // what is still there reads right.
    void fileCutShortEndsEarly()
    {
        TestDir dir;
        const QByteArray bytes = randomBytes(2 * K);
        const QString path = dir.writeFile("data.pdf", bytes);
        const auto device = deviceFor(path);
        QVERIFY(device);
        QVERIFY(device->seek(K + 10));
        QCOMPARE(device->read(10), bytes.mid(K + 10, 10));
        QVERIFY(::truncate(QFile::encodeName(path).constData(), K / 2) == 0);
        // Beyond the new end (and the part read ahead before): nothing, not a fault.
        QVERIFY(device->seek(K / 2 + 100));
        QCOMPARE(device->read(100), QByteArray());
        // Before it: the bytes still there.
        QVERIFY(device->seek(100));
        QCOMPARE(device->read(100), bytes.mid(100, 100));
        // Across it: the part up to the end.
        QVERIFY(device->seek(K / 2 - 30));
        QCOMPARE(device->read(100), bytes.mid(K / 2 - 30, 30));
    }

    void onlyRegularFiles()
    {
        TestDir dir;
        const QString folder = dir.mkdir("folder.pdf");
        QVERIFY(!deviceFor(folder));
        const QByteArray pipe = QFile::encodeName(dir.path("pipe.pdf"));
        QVERIFY(::mkfifo(pipe.constData(), 0600) == 0);
        const int fd = ::open(pipe.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        QVERIFY(fd >= 0);
        QVERIFY(!PdfFileDevice::fromDescriptor(fd));
        // The descriptor was closed all the same.
        QCOMPARE(::fcntl(fd, F_GETFD), -1);
        QVERIFY(!PdfFileDevice::fromDescriptor(-1));
    }
};

QTEST_GUILESS_MAIN(TestPdfFileDevice)
#include "tst_pdffiledevice.moc"
