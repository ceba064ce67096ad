// The document display logic against a recording viewer: call order, the
// options it holds and hands down, the look-up of the file on its own
// thread (answered at once, late, or never), and error handling.
#include "viewer/DocumentDisplay.h"
#include "viewer/FileLookUp.h"
#include "viewer/Prefetch.h"

#include "base/Errors.h"
#include "support/TestDir.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

#include <condition_variable>
#include <mutex>

namespace {

QString describe(const ViewerOptions &o)
{
    return QStringLiteral("apply(T%1 S%2 L%3 P%4)").arg(int(o.toolbar)).arg(int(o.scrollbars)).arg(int(o.layout)).arg(int(o.page));
}

// A viewer that records what it is asked, and may fail one kind of call.
struct RecordingViewer : PdfViewer
{
    QStringList calls;
    QString throwOn; // the call that fails

    void record(const QString &call)
    {
        calls << call;
        if (!throwOn.isEmpty() && call.startsWith(throwOn))
            throw AppError(QStringLiteral("viewer failed"));
    }
    QWidget *widget() override { return nullptr; }
    void load(const QString &path, const FileStamp &stamp) override
    {
        record(QStringLiteral("load(%1, %2 bytes)").arg(path).arg(stamp.size));
    }
    void close() override { record(QStringLiteral("close")); }
    void showPending(const QString &path) override { record(QStringLiteral("pending(%1)").arg(path)); }
    void showCannotShow(const QString &path, PdfOpenStatus why) override
    {
        record(QStringLiteral("cannotShow(%1, %2)").arg(path, why == PdfOpenStatus::NoAnswer ? "no answer" : why == PdfOpenStatus::NotFound ? "not found" : "other"));
    }
    void applyOptions(const ViewerOptions &options) override { record(describe(options)); }
    void prepare(const QStringList &) override {}
    bool ownsDocumentSurface(const QWidget *) const override { return false; }
    PrintSource printSource() const override { return {}; }
    void findWhenShown(const QString &) override {}
};

// Files that answer their look-up when the test lets them: a path listed in
// `held` waits until release(path).
struct Share
{
    std::mutex mutex;
    std::condition_variable changed;
    QStringList existing;
    QStringList held;

    FileStamp lookUp(const QString &path)
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return !held.contains(path); });
        FileStamp stamp;
        stamp.exists = existing.contains(path);
        stamp.size = stamp.exists ? 100 : 0;
        return stamp;
    }
    void hold(const QString &path)
    {
        std::lock_guard lock(mutex);
        held << path;
    }
    void release(const QString &path = {})
    {
        {
            std::lock_guard lock(mutex);
            if (path.isEmpty())
                held.clear();
            else
                held.removeAll(path);
        }
        changed.notify_all();
    }
};

// Everything one display needs, with a log of the main window's side.
struct Rig
{
    RecordingViewer viewer;
    std::shared_ptr<Share> share = std::make_shared<Share>();
    QStringList window;
    bool hasViewer = true;
    std::unique_ptr<DocumentDisplay> display;

    Rig()
    {
        DocumentDisplay::Hooks h;
        h.viewer = [this]() -> PdfViewer * { return hasViewer ? &viewer : nullptr; };
        // Runs on the look-up's thread: the share outlives the rig.
        h.fileStamp = [share = share](const QString &p) { return share->lookUp(p); };
        h.repaint = [this] { window << QStringLiteral("Update"); };
        display = std::make_unique<DocumentDisplay>(h);
        QObject::connect(display.get(), &DocumentDisplay::loadStarted, [this] { window << QStringLiteral("load started"); });
    }
    ~Rig()
    {
        display.reset();
        share->release();
    }
};

const QString defaults = describe(ViewerOptions{});
const QStringList windowAfterLoad = {QStringLiteral("Update"), QStringLiteral("load started")};

} // namespace

class TestDocumentDisplay : public QObject
{
    Q_OBJECT
private slots:
    void readPdfOfNoFileLoadsNothing_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("missing file") << QStringLiteral("/no/such/file.pdf");
        QTest::newRow("empty path") << QString();
    }
    void readPdfOfNoFileLoadsNothing()
    {
        QFETCH(QString, path);
        Rig rig;
        rig.display->readPdf(path);
        QVERIFY(rig.viewer.calls.isEmpty());
        QCOMPARE(rig.window, windowAfterLoad);
        QVERIFY(!rig.display->isLookingUp());
    }

    // A file that answers at once is loaded before readPdf() returns, with
    // the stamp of its one look-up, and then gets the options.
    void readPdfLoadsThenAppliesOptions()
    {
        Rig rig;
        rig.share->existing << "/d/a.pdf";
        rig.display->readPdf("/d/a.pdf");
        QCOMPARE(rig.viewer.calls, (QStringList{"load(/d/a.pdf, 100 bytes)", defaults}));
        QCOMPARE(rig.window, windowAfterLoad);
        QVERIFY(!rig.display->isLookingUp());
    }

    void readPdfDiscardsErrors_data()
    {
        QTest::addColumn<QString>("failing");
        QTest::addColumn<QStringList>("calls");
        QTest::newRow("load fails") << "load" << QStringList{"load(/d/a.pdf, 100 bytes)"};
        QTest::newRow("options fail") << "apply" << QStringList{"load(/d/a.pdf, 100 bytes)", defaults};
    }
    void readPdfDiscardsErrors()
    {
        QFETCH(QString, failing);
        QFETCH(QStringList, calls);
        Rig rig;
        rig.share->existing << "/d/a.pdf";
        rig.viewer.throwOn = failing;
        rig.display->readPdf("/d/a.pdf"); // must not throw
        QCOMPARE(rig.viewer.calls, calls);
        QCOMPARE(rig.window, windowAfterLoad);
    }

    void readPdfWithoutViewerStillTellsTheWindow()
    {
        Rig rig;
        rig.share->existing << "/d/a.pdf";
        rig.hasViewer = false;
        rig.display->readPdf("/d/a.pdf");
        QCOMPARE(rig.window, windowAfterLoad);
    }

    // Options set go to the viewer at once, are told to the window, and
    // stay for the next document; the reset takes them back to a new
    // window's (toolbar off, scroll bars on, standard layout, document only).
    void optionsApplyAndStay()
    {
        Rig rig;
        rig.share->existing << "/d/b.pdf";
        QSignalSpy told(rig.display.get(), &DocumentDisplay::optionsChanged);
        const ViewerOptions chosen{.toolbar = true, .scrollbars = false, .layout = LayoutMode::TwoColumnLeft,
                                   .page = PageMode::Thumbnails};
        rig.display->setOptions(chosen);
        QCOMPARE(rig.display->options(), chosen);
        QCOMPARE(told.size(), 1);
        QCOMPARE(told.first().first().value<ViewerOptions>(), chosen);
        rig.display->readPdf("/d/b.pdf");
        QCOMPARE(rig.viewer.calls, (QStringList{describe(chosen), "load(/d/b.pdf, 100 bytes)", describe(chosen)}));

        rig.viewer.calls.clear();
        rig.display->resetOptions();
        QCOMPARE(rig.viewer.calls, QStringList{"apply(T0 S1 L0 P0)"});
        QCOMPARE(rig.display->options(), ViewerOptions{});
        QCOMPARE(told.size(), 2);
    }

    // Options set before the window has a viewer are kept for it.
    void optionsWithoutViewerAreKept()
    {
        Rig rig;
        rig.hasViewer = false;
        rig.share->existing << "/d/a.pdf";
        const ViewerOptions chosen{.layout = LayoutMode::SinglePage, .page = PageMode::Bookmarks};
        rig.display->setOptions(chosen);
        rig.hasViewer = true;
        rig.display->readPdf("/d/a.pdf");
        QCOMPARE(rig.viewer.calls, (QStringList{"load(/d/a.pdf, 100 bytes)", describe(chosen)}));
    }

    // A file that does not answer: readPdf() returns at once, the viewer
    // shows the document pending, and once the limit is past says that the
    // file does not answer; the answer still shows the document, with the
    // options as they are by then.
    void lateAnswerShowsTheDocument()
    {
        Rig rig;
        rig.share->existing << "/share/a.pdf";
        rig.share->hold("/share/a.pdf");
        rig.display->setLookUpLimit(50);
        QElapsedTimer timer;
        timer.start();
        rig.display->readPdf("/share/a.pdf");
        QVERIFY2(timer.elapsed() < 100, qPrintable(QString::number(timer.elapsed())));
        QCOMPARE(rig.viewer.calls, QStringList{"pending(/share/a.pdf)"});
        QCOMPARE(rig.window, windowAfterLoad);
        QVERIFY(rig.display->isLookingUp());
        QTRY_COMPARE(rig.viewer.calls.size(), 2);
        QCOMPARE(rig.viewer.calls.last(), QStringLiteral("cannotShow(/share/a.pdf, no answer)"));
        const ViewerOptions later{.toolbar = true};
        rig.display->setOptions(later);
        rig.viewer.calls.clear();
        rig.share->release();
        QTRY_VERIFY(!rig.display->isLookingUp());
        QCOMPARE(rig.viewer.calls, (QStringList{"load(/share/a.pdf, 100 bytes)", describe(later)}));
    }

    void lateAnswerWithinTheLimit()
    {
        Rig rig;
        rig.share->existing << "/share/a.pdf";
        rig.share->hold("/share/a.pdf");
        rig.display->readPdf("/share/a.pdf");
        rig.share->release();
        QTRY_VERIFY(!rig.display->isLookingUp());
        QCOMPARE(rig.viewer.calls, (QStringList{"pending(/share/a.pdf)", "load(/share/a.pdf, 100 bytes)", defaults}));
        // The limit does not go off for a look-up that answered.
        QTest::qWait(50);
        QCOMPARE(rig.viewer.calls.size(), 3);
    }

    // Pending, the earlier document is gone from the viewer: a file that
    // turns out missing is said to be missing.
    void lateAnswerOfAMissingFile()
    {
        Rig rig;
        rig.share->hold("/share/gone.pdf");
        rig.display->readPdf("/share/gone.pdf");
        rig.share->release();
        QTRY_VERIFY(!rig.display->isLookingUp());
        QCOMPARE(rig.viewer.calls, (QStringList{"pending(/share/gone.pdf)", "cannotShow(/share/gone.pdf, not found)"}));
    }

    // A later load replaces one whose file has not answered: its answer,
    // when it comes, changes nothing.
    void laterLoadReplacesAnUnansweredOne()
    {
        Rig rig;
        rig.share->existing << "/share/a.pdf" << "/d/b.pdf";
        rig.share->hold("/share/a.pdf");
        rig.display->setLookUpLimit(30);
        rig.display->readPdf("/share/a.pdf");
        rig.display->readPdf("/d/b.pdf");
        QVERIFY(!rig.display->isLookingUp());
        const QStringList expected{"pending(/share/a.pdf)", "load(/d/b.pdf, 100 bytes)", defaults};
        QCOMPARE(rig.viewer.calls, expected);
        const int before = FileLookUp::running();
        QVERIFY(before >= 1);
        rig.share->release();
        QTRY_VERIFY(FileLookUp::running() < before);
        QTest::qWait(50); // past the first load's limit, and its answer queued
        QCOMPARE(rig.viewer.calls, expected);
    }

    // "表示初期化": geometry, reload with the options of the moment, list, then the reset.
    void initializeDisplayRunsStepsInOrder()
    {
        Rig rig;
        rig.share->existing << "/d/cur.pdf";
        const ViewerOptions chosen{.toolbar = true, .layout = LayoutMode::TwoColumnRight};
        rig.display->setOptions(chosen);
        rig.viewer.calls.clear();
        QStringList steps;
        DocumentDisplay::InitializeSteps s;
        s.applyDefaultGeometry = [&] { steps << "geometry"; };
        s.currentDocumentPath = [&] { steps << "path"; return QStringLiteral("/d/cur.pdf"); };
        s.listRootFolder = [&] { steps << "list"; };
        rig.display->initializeDisplay(s);
        QCOMPARE(steps, (QStringList{"geometry", "path", "list"}));
        QCOMPARE(rig.viewer.calls, (QStringList{"load(/d/cur.pdf, 100 bytes)", describe(chosen), defaults}));
        QCOMPARE(rig.display->options(), ViewerOptions{});
    }

    void initializeDisplayBeforeAnyDocument()
    {
        Rig rig;
        DocumentDisplay::InitializeSteps s;
        s.currentDocumentPath = [] { return QString(); };
        bool listed = false;
        s.listRootFolder = [&] { listed = true; };
        rig.display->initializeDisplay(s);
        QVERIFY(listed);
        QCOMPARE(rig.viewer.calls, QStringList{defaults});
    }

    void initializeDisplayStopsAtFailingStep()
    {
        Rig rig;
        rig.display->setOptions(ViewerOptions{.toolbar = true});
        rig.viewer.calls.clear();
        DocumentDisplay::InitializeSteps s;
        s.currentDocumentPath = [] { return QString(); };
        s.listRootFolder = [] { throw AppError(QStringLiteral("list failed")); };
        QVERIFY_THROWS_EXCEPTION(AppError, rig.display->initializeDisplay(s));
        QVERIFY(rig.viewer.calls.isEmpty()); // the reset never ran
        QVERIFY(rig.display->options().toolbar);
    }

    void helpShowsTheReadme_data()
    {
        QTest::addColumn<bool>("present");
        QTest::addColumn<QStringList>("calls");
        QTest::newRow("present") << true << QStringList{"load(/opt/sheafline/Readme.pdf, 100 bytes)", defaults};
        QTest::newRow("missing") << false << QStringList{};
    }
    void helpShowsTheReadme()
    {
        QFETCH(bool, present);
        QFETCH(QStringList, calls);
        Rig rig;
        if (present)
            rig.share->existing << "/opt/sheafline/Readme.pdf";
        rig.display->showHelp("/opt/sheafline/");
        QCOMPARE(rig.viewer.calls, calls);
        QCOMPARE(rig.window, windowAfterLoad);
    }

    // The real look-up on its own thread: the stamp of the file reaches
    // the viewer; a receiver gone before the answer gets none.
    void realLookUpOnItsOwnThread()
    {
        TestDir dir;
        const QString file = dir.writeFile("a.pdf", "%PDF-1.4 and more");
        RecordingViewer viewer;
        DocumentDisplay display({[&viewer]() -> PdfViewer * { return &viewer; }, {}, {}});
        display.readPdf(file);
        QTRY_VERIFY(!display.isLookingUp());
        QCOMPARE(viewer.calls.first(), QStringLiteral("load(%1, 17 bytes)").arg(file));

        auto share = std::make_shared<Share>();
        share->hold(file);
        bool answered = false;
        std::unique_ptr<FileLookUp> lookUp;
        {
            QObject receiver;
            lookUp = FileLookUp::start(&receiver, file, [&](const FileStamp &) { answered = true; },
                                       [share](const QString &p) { return share->lookUp(p); });
        }
        share->release();
        QTRY_VERIFY(FileLookUp::running() == 0);
        QCoreApplication::processEvents();
        QVERIFY(!answered);
        QVERIFY(!lookUp->isAnswered());
    }

    // The one look-up an open makes: links by their target, folders apart,
    // the size and write time the caches key on.
    void realFileLookUp()
    {
        TestDir dir;
        const QString file = dir.writeFile("a.pdf", "%PDF");
        const QDateTime written(QDate(2024, 5, 6), QTime(7, 8, 9, 250), Qt::UTC);
        QVERIFY(dir.setModified("a.pdf", written));
        QVERIFY(dir.symlink(file, "link.pdf"));
        QVERIFY(dir.symlink(dir.path("gone.pdf"), "dangling.pdf"));
        for (const QString &path : {file, dir.path("link.pdf")}) {
            const FileStamp stamp = FileStamp::of(path);
            QVERIFY(stamp.isFile());
            QCOMPARE(stamp.size, 4);
            QCOMPARE(stamp.modifiedMs, written.toMSecsSinceEpoch());
        }
        QVERIFY(!FileStamp::of(dir.path("dangling.pdf")).exists);
        QVERIFY(FileStamp::of(dir.path()).isFolder);
        QVERIFY(!FileStamp::of(dir.path()).isFile());
        QVERIFY(!FileStamp::of(QString()).exists);
    }

    void prefetchFollowsTheDirectionOfTravel_data()
    {
        QTest::addColumn<int>("previous");
        QTest::addColumn<int>("current");
        QTest::addColumn<QStringList>("paths");
        QTest::newRow("first selection") << -1 << 0 << QStringList{"/f/0.pdf", "/f/1.pdf"};
        QTest::newRow("moving down") << 3 << 4 << QStringList{"/f/4.pdf", "/f/5.pdf"};
        QTest::newRow("moving up") << 4 << 3 << QStringList{"/f/3.pdf", "/f/2.pdf"};
        QTest::newRow("last row") << 8 << 9 << QStringList{"/f/9.pdf"};
        QTest::newRow("first row moving up") << 1 << 0 << QStringList{"/f/0.pdf"};
        QTest::newRow("neighbour is a folder") << 5 << 6 << QStringList{"/f/6.pdf"};
        QTest::newRow("selected row is a folder") << 8 << 7 << QStringList{"/f/6.pdf"};
        QTest::newRow("no selection") << 2 << -1 << QStringList{};
    }
    void prefetchFollowsTheDirectionOfTravel()
    {
        QFETCH(int, previous);
        QFETCH(int, current);
        QFETCH(QStringList, paths);
        // Ten rows; row 7 is a folder.
        auto pathOfRow = [](int row) { return row == 7 ? QString() : QStringLiteral("/f/%1.pdf").arg(row); };
        QCOMPARE(prefetchPaths(previous, current, 10, pathOfRow), paths);
    }

    void centring_data()
    {
        QTest::addColumn<QSize>("frame");
        QTest::addColumn<QRect>("desktop");
        QTest::addColumn<QPoint>("topLeft");
        QTest::newRow("one screen") << QSize(800, 640) << QRect(0, 0, 1920, 1080) << QPoint(560, 220);
        QTest::newRow("two screens") << QSize(800, 640) << QRect(0, 0, 3840, 1080) << QPoint(1520, 220);
        QTest::newRow("screen left of primary") << QSize(800, 640) << QRect(-1280, 0, 3200, 1024) << QPoint(-80, 192);
        QTest::newRow("larger than desktop") << QSize(2000, 1200) << QRect(0, 0, 1280, 1024) << QPoint(0, 0);
    }
    void centring()
    {
        QFETCH(QSize, frame);
        QFETCH(QRect, desktop);
        QFETCH(QPoint, topLeft);
        QCOMPARE(centredOnDesktop(frame, desktop), topLeft);
    }
};

QTEST_MAIN(TestDocumentDisplay)
#include "tst_documentdisplay.moc"
