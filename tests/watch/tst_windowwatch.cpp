// The window's watcher: made with the session, watching the root from
// start-up on, its changes applied where they land (the watch is never
// restarted for them), freed with the session.
#include "app/MainWindow.h"
#include "app/ProgramServices.h"
#include "app/Session.h"
#include "app/SessionWindow.h"
#include "base/SettingsStore.h"
#include "watch/FolderWatcher.h"
#include "watch/PollingChangeLayer.h"

#include "ChangeLog.h"
#include "ScriptedLayer.h"
#include "support/MainWindowFixture.h"
#include "support/SlowShare.h"

#include "browse/FileEntry.h"
#include "browse/FileListModel.h"
#include "browse/FileListView.h"

#include <QDir>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

using namespace changelog;

Q_DECLARE_METATYPE(QList<sheafline::FolderChange>)

class TestWindowWatch : public QObject
{
    Q_OBJECT
    MainWindowFixture m_main;
    std::unique_ptr<ScriptedLayer> m_layer; // outlives the window

    // The watcher of the window made last.
    FolderWatcher *watcher() { return m_main.program() ? &m_main.program()->watcher() : nullptr; }
    // Points the window's watcher at the scripted layer, watching the root.
    bool watchRootOnScript(MainWindow &form)
    {
        watcher()->setLayer(*m_layer);
        return watcher()->watch(form.session().rootFolder());
    }
    static QStringList listed(MainWindow *f)
    {
        QStringList names;
        for (const FileEntry &e : f->fileList()->model()->entries())
            names << e.name;
        return names;
    }

private slots:
    void init()
    {
        m_main.reset();
        m_layer = std::make_unique<ScriptedLayer>();
    }
    void cleanup()
    {
        m_main.close();
        m_layer.reset();
    }

    void createdAtStartUpWithDefaults()
    {
        TestDir &root = m_main.dir();
        MainWindow &form = *m_main.create({root.path()});
        FolderWatcher *w = watcher();
        QVERIFY(w);
        // Start-up pointed it at the root.
        QVERIFY(w->isWatching());
        QCOMPARE(w->folder(), form.session().rootFolder());
    }

    void reportsLeaveTheWatchAlone_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<bool>("isFolder");
        QTest::newRow("file created") << int(Kind::Created) << "new.pdf" << "" << false;
        QTest::newRow("file removed") << int(Kind::Removed) << "old.pdf" << "" << false;
        QTest::newRow("renamed") << int(Kind::Renamed) << "a.pdf" << "b.pdf" << false;
        QTest::newRow("file changed") << int(Kind::Changed) << "a.pdf" << "" << false;
        QTest::newRow("root to be read again") << int(Kind::Rescan) << "" << "" << true;
        QTest::newRow("folder made below") << int(Kind::Created) << "sub/made" << "" << true;
    }
    void reportsLeaveTheWatchAlone()
    {
        QFETCH(int, kind);
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(bool, isFolder);
        TestDir &root = m_main.dir();
        root.mkdir("sub");
        ScriptedLayer &layer = *m_layer;
        MainWindow &form = *m_main.create({root.path()});
        QVERIFY(watchRootOnScript(form));
        const QString document = root.path("shown.pdf");
        form.session().openDocument(document);
        layer.log.clear();
        QSignalSpy applied(&form.session(), &Session::changeApplied);
        QSignalSpy rebuilt(&form.session(), &Session::rootShown);

        layer.post(make(Kind(kind), first.isEmpty() ? root.path() : root.path(first), isFolder,
                        second.isEmpty() ? QString() : root.path(second)));
        QTRY_COMPARE(applied.size(), 1);
        QCoreApplication::sendPostedEvents();
        // Applied where it lands: the watch goes on as it was, nothing is
        // rebuilt from the root.
        QVERIFY2(layer.log.isEmpty(), qPrintable(layer.log.join('\n')));
        QCOMPARE(layer.entries.size(), size_t(1));
        QVERIFY(layer.only().recursive);
        QCOMPARE(rebuilt.size(), 0);
        QCOMPARE(form.session().currentFolder(), root.path() + "/");
        // The viewer is untouched: the shown document stays.
        QCOMPARE(form.statusText(MainWindow::StatusPanel::Document), document);
    }

    void repeatsAndFolderUpdates()
    {
        TestDir &root = m_main.dir();
        ScriptedLayer &layer = *m_layer;
        MainWindow &form = *m_main.create({root.path()});
        QVERIFY(watchRootOnScript(form));
        FolderWatcher *w = watcher();
        QSignalSpy refreshes(w, &FolderWatcher::changed);
        // Each report is posted after the previous refresh, as the system would.
        layer.post(rescan(root.path()));
        QTRY_COMPARE(refreshes.size(), 1);
        layer.post(rescan(root.path())); // a rescan is never a repeat
        QTRY_COMPARE(refreshes.size(), 2);
        layer.post(created(root.path("a.pdf")));
        QTRY_COMPARE(refreshes.size(), 3);
        layer.post(created(root.path("a.pdf"))); // an immediate repeat: dropped
        layer.post(removed(root.path("a.pdf")));
        QTRY_COMPARE(refreshes.size(), 4);
        QCOMPARE(describe(refreshes.last().at(0).value<FolderChange>()), describe(removed(root.path("a.pdf"))));
        // Reports queued one behind the other all arrive: none restarts the watch.
        layer.post(created(root.path("d"), true));
        layer.post(removed(root.path("d"), true));
        QTRY_COMPARE(refreshes.size(), 6);
        QCoreApplication::sendPostedEvents();
        QCOMPARE(refreshes.size(), 6);
        QVERIFY(layer.log.filter(QStringLiteral("deregister")).isEmpty());
        QCOMPARE(layer.entries.size(), size_t(1));
        QCOMPARE(layer.only().folder, root.path());
    }

    void refreshOnRealChanges()
    {
        TestDir &root = m_main.dir();
        root.mkdir("sub/deep");
        MainWindow &form = *m_main.create({root.path()});
        FolderWatcher *w = watcher();
        QVERIFY(w->isWatching());
        Recorder rec(w);
        root.writeFile("one.pdf");
        // Its creation, then its write once the writing has paused.
        QTRY_VERIFY2(rec.has(changed(root.path("one.pdf"))), qPrintable(rec.dump()));
        QVERIFY(rec.has(created(root.path("one.pdf"))));
        // Still on the root folder and its whole tree.
        QVERIFY(w->isWatching());
        QCOMPARE(w->folder(), form.session().rootFolder());
        root.writeFile("sub/deep/two.pdf");
        QTRY_VERIFY2(rec.has(created(root.path("sub/deep/two.pdf"))), qPrintable(rec.dump()));
        QTRY_VERIFY(w->isWatching());
    }

    void changesOnDiskShowInTreeAndList()
    {
        const auto topLevel = [](MainWindow *f) {
            QStringList names;
            for (int i = 0; i < f->folderTree()->topLevelItemCount(); ++i)
                names << f->folderTree()->topLevelItem(i)->text(0);
            return names;
        };
        TestDir &root = m_main.dir();
        root.mkdir("sub/deep");
        root.writeFile("a.pdf", "x");
        MainWindow &form = *m_main.create({root.path()});
        QVERIFY(watcher()->isWatching()); // the start-up rebuild started it
        QCOMPARE(listed(&form), QStringList{"a.pdf"});
        root.writeFile("c.pdf", "x");
        QTRY_COMPARE(listed(&form), (QStringList{"a.pdf", "c.pdf"}));
        QVERIFY(QFile::rename(root.path("a.pdf"), root.path("b.pdf")));
        QTRY_COMPARE(listed(&form), (QStringList{"b.pdf", "c.pdf"}));
        QVERIFY(QDir().mkdir(root.path("new")));
        QTRY_COMPARE(topLevel(&form), (QStringList{"new", "sub"}));
        root.writeFile("sub/deep/x.pdf", "x"); // deep below the root: nothing for the list
        QVERIFY(QFile::remove(root.path("c.pdf")));
        QTRY_COMPARE(listed(&form), QStringList{"b.pdf"});
        QVERIFY(watcher()->isWatching());
        QCOMPARE(watcher()->folder(), form.session().rootFolder());
    }

    // After a node has been expanded, changes anywhere under the root still
    // reach the list: here the root's own files while a sub-folder's tree
    // node is open, so that a deleted file does not stay listed.
    void changesSeenAfterExpanding()
    {
        TestDir &root = m_main.dir();
        root.mkdir("sub/deep");
        root.mkdir("other");
        root.writeFile("a.pdf", "x");
        root.writeFile("b.pdf", "x");
        MainWindow &form = *m_main.create({root.path()});
        QTRY_VERIFY_WITH_TIMEOUT(!form.folderTree()->findItems("sub", Qt::MatchExactly).isEmpty(), 10000);
        QTreeWidgetItem *sub = form.folderTree()->findItems("sub", Qt::MatchExactly).value(0);
        form.folderTree()->expandItem(sub);
        QCOMPARE(sub->childCount(), 1);

        QVERIFY(QFile::remove(root.path("a.pdf")));
        QTRY_COMPARE(listed(&form), QStringList{"b.pdf"});
        root.writeFile("other/c.pdf", "x"); // beside the expanded node: nothing for the list
        root.writeFile("c.pdf", "x");
        QTRY_COMPARE(listed(&form), (QStringList{"b.pdf", "c.pdf"}));
        QCOMPARE(watcher()->folder(), form.session().rootFolder());
    }

    // The settings the window writes lie under the root folder here (the
    // root is the home folder): writing them is no change, while another
    // program's file beside them is still seen.
    void ownSettingsWritesCauseNoRefresh()
    {
        TestDir &root = m_main.dir();
        root.mkdir("docs");
        root.writeFile("docs/a.pdf", "x");
        const QString conf = root.path(".config/MOSSGATE/Sheafline.conf");
        ProgramServices::Options options = ProgramServices::fromEnvironment();
        options.store = SettingsStore(conf);
        options.updater = &m_main.offlineUpdater();
        ProgramServices services(std::move(options));
        SessionWindow program(services, Session::BackEnd::BuiltIn);
        program.session().start({root.path()});
        MainWindow &form = program.window();
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QStringList reported;
        connect(&program.watcher(), &FolderWatcher::changed, &form,
                [&](const FolderChange &change) { reported << describe(change); });

        for (const int width : {700, 760, 820}) {
            form.resize(width, form.height());
            QTRY_COMPARE(SettingsStore(conf).readInteger("WinWidth", 0), width);
        }
        root.writeFile("docs/b.pdf", "x");
        // Writes are told after a pause, last of all.
        QTRY_VERIFY2(reported.contains(describe(changed(root.path("docs/b.pdf")))), qPrintable(reported.join('\n')));
        for (const QString &r : std::as_const(reported))
            QVERIFY2(!r.contains("/.config"), qPrintable(reported.join('\n')));
    }

    void fileWrittenInStagesShowsItsFinalSize()
    {
        // A file rewritten in place, as a download or a copy in parts does:
        // after each stage the list shows its size and date as they are now.
        const auto shown = [](MainWindow *f, const QString &name) {
            for (const FileEntry &e : f->fileList()->model()->entries()) {
                if (e.name == name)
                    return e;
            }
            return FileEntry();
        };
        TestDir &root = m_main.dir();
        root.writeFile("a.pdf", "x");
        MainWindow &form = *m_main.create({root.path()});
        QVERIFY(watcher()->isWatching());
        qint64 written = 0;
        for (const int bytes : {3000, 5000, 12000}) {
            QFile f(root.path("grow.pdf"));
            QVERIFY(f.open(QIODevice::Append));
            QCOMPARE(f.write(QByteArray(bytes, 'x')), qint64(bytes));
            f.close();
            written += bytes;
            const QString size = QStringLiteral("%1kb").arg((written + 1023) / 1024);
            QTRY_COMPARE(shown(&form, "grow.pdf").sizeText, size);
            if (written == 3000) {
                // An old date, which the next write must replace in the list.
                QVERIFY(root.setModified("grow.pdf", QDateTime(QDate(2020, 1, 2), QTime(9, 0))));
                form.session().listPdfFiles(form.session().rootFolder());
                QVERIFY(shown(&form, "grow.pdf").dateText.startsWith("2020"));
            }
        }
        QCOMPARE(shown(&form, "grow.pdf").sizeText, QStringLiteral("20kb"));
        QTRY_VERIFY(!shown(&form, "grow.pdf").dateText.startsWith("2020"));
        QVERIFY(watcher()->isWatching());
        QCOMPARE(watcher()->folder(), form.session().rootFolder());
    }

    // The poll interval is a setting in seconds, stored with its default.
    void pollIntervalSetting_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("intervalMs");
        QTest::newRow("missing: five seconds") << QString() << 5000;
        QTest::newRow("seven") << "7" << 7000;
        QTest::newRow("zero: one second") << "0" << 1000;
    }
    void pollIntervalSetting()
    {
        QFETCH(QString, stored);
        QFETCH(int, intervalMs);
        if (!stored.isNull())
            m_main.store().writeString("PollInterval", stored);
        m_main.create({m_main.dir().path()});
        QCOMPARE(m_main.services().pollingLayer().interval(), intervalMs);
        QCOMPARE(m_main.store().readInteger("PollInterval", -1), stored.isNull() ? 5 : stored.toInt());
    }

    // Another machine's changes to a share: a file added to the listed
    // folder shows in the list, a folder made in an open tree node is told.
    void changesBehindAShareShow()
    {
        SlowShare share(20);
        if (!share.mountError().isEmpty())
            QSKIP(qPrintable(share.mountError()));
        QVERIFY(QDir().mkpath(share.backing() + "/sub/inner"));
        QFile a(share.backing() + "/a.pdf");
        QVERIFY(a.open(QIODevice::WriteOnly) && a.write("x") == 1);
        a.close();

        MainWindow &form = *m_main.create({share.mountPoint()});
        PollingChangeLayer &polling = m_main.services().pollingLayer();
        polling.setInterval(300);
        // The share is read on workers: its list comes in a little later.
        QTRY_COMPARE_WITH_TIMEOUT(listed(&form), QStringList{"a.pdf"}, 10000);
        QSignalSpy rounds(&polling, &PollingChangeLayer::roundFinished);
        QTRY_VERIFY_WITH_TIMEOUT(rounds.size() >= 2, 10000); // its first state is taken

        QFile b(share.backing() + "/b.pdf");
        QVERIFY(b.open(QIODevice::WriteOnly) && b.write("x") == 1);
        b.close();
        QTRY_COMPARE_WITH_TIMEOUT(listed(&form), (QStringList{"a.pdf", "b.pdf"}), 10000);

        QTRY_VERIFY_WITH_TIMEOUT(!form.folderTree()->findItems("sub", Qt::MatchExactly).isEmpty(), 10000);
        QTreeWidgetItem *sub = form.folderTree()->findItems("sub", Qt::MatchExactly).value(0);
        form.folderTree()->expandItem(sub);
        Recorder seen(watcher());
        const int before = int(rounds.size());
        QTRY_VERIFY_WITH_TIMEOUT(rounds.size() >= before + 2, 10000);
        QVERIFY(rounds.last().at(0).toStringList().contains(QDir::cleanPath(share.mountPoint() + "/sub")));
        QVERIFY(QDir().mkdir(share.backing() + "/sub/made"));
        QTRY_VERIFY2_WITH_TIMEOUT(seen.has(created(QDir::cleanPath(share.mountPoint() + "/sub/made"), true))
                                      || seen.has(created(QDir::cleanPath(share.mountPoint() + "/sub/made"), false)),
                                  qPrintable(seen.dump()), 10000);
    }

    void freedAtShutdown()
    {
        TestDir &root = m_main.dir();
        ScriptedLayer &layer = *m_layer;
        QPointer<FolderWatcher> w;
        {
            MainWindow &form = *m_main.create({root.path()});
            w = watcher();
            QVERIFY(watchRootOnScript(form));
            QCOMPARE(layer.entries.size(), size_t(1));
        }
        m_main.close();
        QVERIFY(w.isNull());
        QVERIFY(layer.entries.empty()); // its registration ended with it
    }
};

QTEST_MAIN(TestWindowWatch)
#include "tst_windowwatch.moc"
