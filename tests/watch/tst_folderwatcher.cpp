// The watcher's own logic over a scripted change layer: what a registration
// asks for, the repeat rule, restarts and stops from inside a delivery.
#include "watch/FolderWatcher.h"

#include "ChangeLog.h"
#include "ScriptedLayer.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include <stdexcept>

using namespace changelog;

Q_DECLARE_METATYPE(QList<sheafline::FolderChange>)

class TestFolderWatcher : public QObject
{
    Q_OBJECT
private slots:
    void valuesAfterCreate()
    {
        ScriptedLayer layer;
        auto *owner = new QObject;
        auto *w = new FolderWatcher(layer, owner);
        QCOMPARE(w->folder(), QString());
        QVERIFY(!w->isWatching());
        QCOMPARE(layer.registerCalls, 0);
        QPointer<FolderWatcher> guard(w);
        delete owner; // the owner frees it
        QVERIFY(guard.isNull());
    }

    void registration_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("registered");
        QTest::newRow("trailing delimiter dropped") << "/data/docs/" << "/data/docs";
        QTest::newRow("no delimiter") << "/data/docs" << "/data/docs";
        QTest::newRow("one delimiter dropped only") << "/data/docs//" << "/data/docs/";
        QTest::newRow("root stays") << "/" << "/";
    }
    void registration()
    {
        QFETCH(QString, folder);
        QFETCH(QString, registered);
        ScriptedLayer layer;
        FolderWatcher w(layer);
        QVERIFY(w.watch(folder));
        QCOMPARE(layer.entries.size(), size_t(1));
        QCOMPARE(layer.only().folder, registered);
        QVERIFY(layer.only().recursive); // always the whole sub-tree
        QCOMPARE(w.folder(), folder);
    }

    void watchEndsTheEarlierWatch()
    {
        ScriptedLayer layer;
        FolderWatcher w(layer);
        QVERIFY(w.watch(QStringLiteral("/one")));
        QVERIFY(w.watch(QStringLiteral("/two")));
        QCOMPARE(layer.entries.size(), size_t(1)); // twice started, one registration
        QCOMPARE(layer.only().folder, QStringLiteral("/two"));
        QCOMPARE(layer.log, (QStringList{"register /one", "deregister /one", "register /two"}));
        QCOMPARE(w.folder(), QStringLiteral("/two"));
    }

    void stopAndStartStates()
    {
        ScriptedLayer layer;
        auto *w = new FolderWatcher(layer);
        w->stop(); // idle: harmless
        w->stop();
        QCOMPARE(layer.deregisterCalls, 0);
        QVERIFY(w->watch(QStringLiteral("/x")));
        QVERIFY(w->isWatching());
        w->stop();
        QVERIFY(!w->isWatching());
        QVERIFY(layer.entries.empty());
        QCOMPARE(w->folder(), QStringLiteral("/x")); // kept after a stop
        // Nothing to watch: false, and the layer is not asked.
        QVERIFY(!w->watch(QString()));
        QCOMPARE(layer.registerCalls, 1);
        // A refused registration: false, and nothing is held.
        layer.refuse = true;
        QVERIFY(!w->watch(QStringLiteral("/x")));
        QVERIFY(!w->isWatching());
        // Part of the tree left unwatched (watch limit): false, but it watches.
        layer.refuse = false;
        layer.partial = true;
        QVERIFY(!w->watch(QStringLiteral("/x")));
        QVERIFY(w->isWatching());
        QCOMPARE(layer.entries.size(), size_t(1));
        // Destroying a watching watcher ends its registration.
        delete w;
        QVERIFY(layer.entries.empty());
    }

    void repeatRule_data()
    {
        // The reports posted in a row, and the indexes of those delivered.
        QTest::addColumn<QList<FolderChange>>("posted");
        QTest::addColumn<QList<int>>("delivered");
        const QString a = "/r/a.pdf", b = "/r/b.pdf";
        QTest::newRow("created twice: once") << QList{created(a), created(a)} << QList<int>{0};
        QTest::newRow("removed three times: once") << QList{removed(a), removed(a), removed(a)} << QList<int>{0};
        QTest::newRow("renamed twice: once") << QList{renamed(a, b), renamed(a, b)} << QList<int>{0};
        QTest::newRow("root gone twice: once") << QList{rootGone("/r"), rootGone("/r")} << QList<int>{0};
        QTest::newRow("same kind, other path") << QList{created(a), created(b)} << QList<int>{0, 1};
        QTest::newRow("other kind, same path") << QList{created(a), removed(a)} << QList<int>{0, 1};
        QTest::newRow("same old name, other new one") << QList{renamed(a, b), renamed(a, "/r/c.pdf")}
                                                      << QList<int>{0, 1};
        QTest::newRow("file, then folder of the same name") << QList{created(a), created(a, true)}
                                                            << QList<int>{0, 1};
        QTest::newRow("changed twice: twice (a later burst of writes)") << QList{changed(a), changed(a)}
                                                                        << QList<int>{0, 1};
        QTest::newRow("rescan twice: twice") << QList{rescan("/r"), rescan("/r")} << QList<int>{0, 1};
        QTest::newRow("A B A: three times") << QList{created(a), removed(a), created(a)} << QList<int>{0, 1, 2};
        QTest::newRow("case differs: both") << QList{created(a), created("/r/A.pdf")} << QList<int>{0, 1};
        QTest::newRow("rescan between identical reports") << QList{created(a), rescan("/r"), created(a)}
                                                          << QList<int>{0, 1, 2};
    }
    void repeatRule()
    {
        QFETCH(QList<FolderChange>, posted);
        QFETCH(QList<int>, delivered);
        ScriptedLayer layer;
        FolderWatcher w(layer);
        Recorder rec(&w);
        QVERIFY(w.watch(QStringLiteral("/r")));
        for (const FolderChange &c : std::as_const(posted))
            layer.post(c);
        QCoreApplication::sendPostedEvents();
        QList<FolderChange> expected;
        for (int i : std::as_const(delivered))
            expected.append(posted.at(i));
        QCOMPARE(describe(rec.changes), describe(expected));
    }

    // Every field arrives as the layer sent it, bytes included.
    void changesArriveIntactAndInOrder()
    {
        ScriptedLayer layer;
        FolderWatcher w(layer);
        QSignalSpy spy(&w, &FolderWatcher::changed);
        QVERIFY(w.watch(QStringLiteral("/r")));
        const FolderChange odd{Kind::Created, sheafline::NativeFileName(std::string("/r/\xff\xfe.pdf")), {}, false};
        const QList<FolderChange> sent{created("/r/one.pdf"), renamed("/r/old", "/r/sub/new", true), odd,
                                       changed("/r/one.pdf"), rescan("/r/sub"), rootGone("/r")};
        for (const FolderChange &c : sent)
            layer.post(c);
        QTRY_COMPARE(spy.size(), sent.size());
        for (qsizetype i = 0; i < sent.size(); ++i)
            QVERIFY2(spy.at(i).at(0).value<FolderChange>() == sent.at(i), qPrintable(describe(sent.at(i))));
        QCOMPARE(spy.at(2).at(0).value<FolderChange>().path.native(), std::string("/r/\xff\xfe.pdf"));
    }

    void throwingSlotLeavesWatcherUsable()
    {
        ScriptedLayer layer;
        FolderWatcher w(layer);
        bool fail = true;
        int calls = 0;
        connect(&w, &FolderWatcher::changed, &w, [&] {
            ++calls;
            if (fail)
                throw std::runtime_error("slot failed");
        });
        QVERIFY(w.watch(QStringLiteral("/r")));
        QPointer<QObject> receiver = layer.only().receiver;
        layer.post(created("/r/a.pdf"));
        bool thrown = false;
        try {
            QCoreApplication::sendPostedEvents();
        } catch (const std::runtime_error &) {
            thrown = true;
        }
        QVERIFY(thrown);
        QCOMPARE(calls, 1);
        // No report is being handled any more: stopping drops the receiver
        // at once instead of leaving it for later.
        w.stop();
        QVERIFY(receiver.isNull());
        fail = false;
        QVERIFY(w.watch(QStringLiteral("/r")));
        layer.post(removed("/r/a.pdf"));
        QCoreApplication::sendPostedEvents();
        QCOMPARE(calls, 2);
    }

    void memoryAcrossRestarts()
    {
        ScriptedLayer layer;
        FolderWatcher w(layer);
        Recorder rec(&w);
        QVERIFY(w.watch(QStringLiteral("/r")));
        layer.post(created("/r/a"));
        QTRY_COMPARE(rec.changes.size(), 1);
        w.stop();
        QVERIFY(w.watch(QStringLiteral("/elsewhere")));
        layer.post(created("/r/a")); // the same report as before the restart
        layer.post(removed("/r/a"));
        QTRY_COMPARE(rec.changes.size(), 2);
        QCOMPARE(describe(rec.changes.last()), describe(removed("/r/a")));
    }

    void reportsWhileStoppedAreLost()
    {
        ScriptedLayer layer;
        FolderWatcher w(layer);
        Recorder rec(&w);
        QVERIFY(w.watch(QStringLiteral("/r")));
        layer.post(created("/r/queued")); // posted, not yet handled
        w.stop();
        QVERIFY(w.watch(QStringLiteral("/r")));
        layer.post(created("/r/after"));
        QTRY_COMPARE(rec.changes.size(), 1);
        QCoreApplication::sendPostedEvents();
        QCOMPARE(describe(rec.changes), describe(created("/r/after")));
    }

    void restartFromInsideASlot()
    {
        ScriptedLayer layer;
        FolderWatcher w(layer);
        Recorder rec(&w);
        bool restartedOk = true;
        connect(&w, &FolderWatcher::changed, &w, [&] {
            // What the main window does on every report.
            w.stop();
            restartedOk = w.watch(QStringLiteral("/r/sub")) && restartedOk;
            restartedOk = w.watch(QStringLiteral("/r")) && restartedOk;
        });
        QVERIFY(w.watch(QStringLiteral("/r")));
        layer.post(created("/r/a"));
        QTRY_COMPARE(rec.changes.size(), 1);
        QVERIFY(restartedOk);
        QCOMPARE(layer.entries.size(), size_t(1));
        // Later reports arrive, and the repeat rule compares with the report
        // delivered before the restart.
        layer.post(created("/r/a"));
        layer.post(created("/r/new", true));
        QTRY_COMPARE(rec.changes.size(), 2);
        QCOMPARE(describe(rec.changes.at(1)), describe(created("/r/new", true)));
        // A report queued behind the one that restarts is lost with the old
        // registration; one posted after the restart arrives.
        layer.post(rescan("/r"));
        layer.post(created("/r/lost"));
        QTRY_COMPARE(rec.changes.size(), 3);
        layer.post(rescan("/r"));
        QTRY_COMPARE(rec.changes.size(), 4);
        QCOMPARE(describe(rec.changes.at(3)), describe(rescan("/r"))); // a rescan after a rescan is no repeat
        QVERIFY(!rec.hasPath("/r/lost"));
        QCOMPARE(layer.entries.size(), size_t(1));
        QCOMPARE(layer.registerCalls - layer.deregisterCalls, 1);
    }

    void stopInsideASlotEndsDelivery()
    {
        ScriptedLayer layer;
        FolderWatcher w(layer);
        int calls = 0;
        connect(&w, &FolderWatcher::changed, &w, [&] {
            ++calls;
            w.stop();
        });
        QVERIFY(w.watch(QStringLiteral("/r")));
        layer.post(created("/r/a"));
        layer.post(created("/r/b")); // queued behind the first
        QTRY_COMPARE(calls, 1);
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(calls, 1);
        QVERIFY(layer.entries.empty());
    }

    void deletedInsideASlot()
    {
        ScriptedLayer layer;
        auto *w = new FolderWatcher(layer);
        QPointer<FolderWatcher> guard(w);
        int calls = 0;
        connect(w, &FolderWatcher::changed, [&] {
            ++calls;
            delete w;
        });
        QVERIFY(w->watch(QStringLiteral("/r")));
        layer.post(created("/r/a"));
        layer.post(created("/r/b"));
        QTRY_VERIFY(guard.isNull());
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(calls, 1);
        QVERIFY(layer.entries.empty());
    }

    void watchersSideBySide()
    {
        ScriptedLayer layer;
        FolderWatcher one(layer), two(layer);
        Recorder recOne(&one), recTwo(&two);
        QVERIFY(one.watch(QStringLiteral("/a")));
        QVERIFY(two.watch(QStringLiteral("/b")));
        one.stop();
        layer.post(created("/b/x")); // only `two` is registered now
        QTRY_COMPARE(recTwo.changes.size(), 1);
        QCOMPARE(recOne.changes.size(), 0);
    }

    void anotherLayer()
    {
        ScriptedLayer first, second;
        FolderWatcher w(first);
        QVERIFY(w.watch(QStringLiteral("/r")));
        w.setLayer(second); // stops first
        QVERIFY(first.entries.empty());
        QVERIFY(!w.isWatching());
        QVERIFY(w.watch(QStringLiteral("/r")));
        QCOMPARE(second.entries.size(), size_t(1));
        QCOMPARE(first.registerCalls, 1);
    }
};

QTEST_GUILESS_MAIN(TestFolderWatcher)
#include "tst_folderwatcher.moc"
