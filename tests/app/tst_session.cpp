// The session without a window: start-up places, and changes on disk
// (through the real watcher on inotify) applied where they land.
#include "support/SettingsSandbox.h"
#include "support/TestDir.h"

#include "app/Session.h"
#include "base/SettingsTable.h"
#include "browse/FileListModel.h"
#include "watch/FolderWatcher.h"
#include "watch/InotifyChangeLayer.h"

#include <QDir>
#include <QFile>
#include <QItemSelectionModel>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

QStringList listedNames(const FileListModel &files)
{
    QStringList names;
    for (int row = 0; row < files.rowCount(); ++row)
        names << files.caption(row);
    return names;
}

// A session over a temporary tree, watched through inotify:
//   root/a.pdf
//   root/sub/{a,b,c}.pdf, root/sub/notes.txt, root/sub/deep/d.pdf
//   root/other/x.pdf
struct Rig
{
    TestDir dir;
    SettingsStore store;
    InotifyChangeLayer layer;
    FolderWatcher watcher{layer};
    FileListModel files;
    std::unique_ptr<Session> session;
    QItemSelectionModel selection{&files};

    explicit Rig(const QString &conf) : store(conf)
    {
        dir.writeFile(QStringLiteral("root/a.pdf"), "%PDF-1.4");
        for (const char *name : {"a.pdf", "b.pdf", "c.pdf", "notes.txt", "deep/d.pdf"})
            dir.writeFile(QStringLiteral("root/sub/") + QLatin1String(name), "%PDF-1.4");
        dir.writeFile(QStringLiteral("root/other/x.pdf"), "%PDF-1.4");
        store.write(sheafline::Setting::Folder, root());
        session = std::make_unique<Session>(store, watcher, files, Session::BackEnd::BuiltIn,
                                            Session::Environment{dir.path(QStringLiteral("documents"))});
    }
    QString root() const { return dir.path(QStringLiteral("root")) + QLatin1Char('/'); }
    QString sub() const { return root() + QStringLiteral("sub/"); }
    bool listed() const { return !files.isReading(); }
    void select(const QString &name)
    {
        const int row = int(listedNames(files).indexOf(name));
        selection.setCurrentIndex(files.index(row, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    QString selected() const
    {
        const QModelIndex current = selection.currentIndex();
        return current.isValid() ? files.caption(current.row()) : QString();
    }
};

enum class Operation {
    AddBeside, AddNotPdf, RemoveOther, RenameOther, RenameSelected, MoveIn, MoveOut, AddElsewhere, AddFolder,
};

} // namespace

Q_DECLARE_METATYPE(Operation)

class tst_Session : public QObject
{
    Q_OBJECT
    SettingsSandbox m_sandbox;

private slots:
    void startPlaces_data();
    void startPlaces();
    void changesKeepThePlace_data();
    void changesKeepThePlace();
    void rewrittenFileIsRefreshedInPlace();
    void currentFolderRemovedGoesToItsParent();
    void rootRemovedAndMadeAgainIsFollowed();
    void burstIsTakenInPlace();
    void startedWithAFileHearsOfChangesBesideIt();
};

void tst_Session::startPlaces_data()
{
    // Paths relative to the rig's folder; "" for none.
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QString>("root");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("document");
    QTest::addColumn<bool>("unusable");
    QTest::addColumn<bool>("help");
    QTest::newRow("no argument: the stored root") << "" << "root/" << "root/" << "" << false << true;
    QTest::newRow("a folder: this run's root") << "root/other" << "root/other/" << "root/other/" << "" << false << true;
    QTest::newRow("a PDF below the root") << "root/sub/b.pdf" << "root/" << "root/sub/" << "root/sub/b.pdf" << false
                                          << false;
    QTest::newRow("a PDF elsewhere: its folder is the root") << "elsewhere/e.pdf" << "elsewhere/" << "elsewhere/"
                                                             << "elsewhere/e.pdf" << false << false;
    QTest::newRow("neither: the stored root, and a message") << "root/none.pdf" << "root/" << "root/" << "" << true
                                                             << true;
}

void tst_Session::startPlaces()
{
    QFETCH(QString, argument);
    QFETCH(QString, root);
    QFETCH(QString, folder);
    QFETCH(QString, document);
    QFETCH(bool, unusable);
    QFETCH(bool, help);
    Rig rig(m_sandbox.confPath());
    rig.dir.writeFile(QStringLiteral("elsewhere/e.pdf"), "%PDF-1.4");
    const auto at = [&rig](const QString &relative) {
        return relative.isEmpty() ? QString() : rig.dir.path() + QLatin1Char('/') + relative;
    };
    QSignalSpy started(rig.session.get(), &Session::started);
    QSignalSpy unusableSpy(rig.session.get(), &Session::unusablePath);
    QSignalSpy helpSpy(rig.session.get(), &Session::helpRequested);
    QSignalSpy opened(rig.session.get(), &Session::documentOpened);
    rig.session->start(argument.isEmpty() ? QStringList() : QStringList{at(argument)});
    QTRY_COMPARE(started.count(), 1);
    QCOMPARE(rig.session->rootFolder(), at(root));
    QCOMPARE(rig.session->currentFolder(), at(folder));
    QCOMPARE(rig.session->currentDocument(), at(document));
    QCOMPARE(opened.count(), document.isEmpty() ? 0 : 1);
    QCOMPARE(unusableSpy.count(), unusable ? 1 : 0);
    QCOMPARE(helpSpy.count(), help ? 1 : 0);
    // The stored root is kept whatever this run shows.
    QCOMPARE(rig.store.readText(sheafline::Setting::Folder), rig.root());
}

void tst_Session::changesKeepThePlace_data()
{
    QTest::addColumn<Operation>("operation");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QString>("selected");
    const QString b = QStringLiteral("b.pdf");
    QTest::newRow("a PDF added beside") << Operation::AddBeside << QStringList{"a.pdf", "b.pdf", "bb.pdf", "c.pdf"} << b;
    QTest::newRow("a file that is no PDF added") << Operation::AddNotPdf << QStringList{"a.pdf", "b.pdf", "c.pdf"} << b;
    QTest::newRow("another row removed") << Operation::RemoveOther << QStringList{"b.pdf", "c.pdf"} << b;
    QTest::newRow("another row renamed") << Operation::RenameOther << QStringList{"a.pdf", "b.pdf", "e.pdf"} << b;
    QTest::newRow("the selected row renamed") << Operation::RenameSelected << QStringList{"a.pdf", "c.pdf", "z.pdf"}
                                              << QStringLiteral("z.pdf");
    QTest::newRow("moved in from another folder") << Operation::MoveIn
                                                  << QStringList{"a.pdf", "b.pdf", "c.pdf", "x.pdf"} << b;
    QTest::newRow("moved out to another folder") << Operation::MoveOut << QStringList{"b.pdf", "c.pdf"} << b;
    QTest::newRow("a PDF added in another folder") << Operation::AddElsewhere << QStringList{"a.pdf", "b.pdf", "c.pdf"}
                                                   << b;
    QTest::newRow("a sub-folder added") << Operation::AddFolder << QStringList{"a.pdf", "b.pdf", "c.pdf"} << b;
}

void tst_Session::changesKeepThePlace()
{
    QFETCH(Operation, operation);
    QFETCH(QStringList, expected);
    QFETCH(QString, selected);
    Rig rig(m_sandbox.confPath());
    rig.session->start({});
    QTRY_VERIFY(rig.session->isStarted());
    rig.session->listPdfFiles(rig.sub());
    QTRY_VERIFY(rig.listed());
    QCOMPARE(listedNames(rig.files), (QStringList{"a.pdf", "b.pdf", "c.pdf"}));
    rig.select(QStringLiteral("b.pdf"));
    rig.session->openDocument(rig.sub() + QStringLiteral("b.pdf"));
    QSignalSpy resets(&rig.files, &QAbstractItemModel::modelReset);
    QSignalSpy rootShown(rig.session.get(), &Session::rootShown);
    QSignalSpy folderAdded(rig.session.get(), &Session::folderAdded);

    const QString sub = rig.sub();
    const QString other = rig.root() + QStringLiteral("other/");
    switch (operation) {
    case Operation::AddBeside:
        rig.dir.writeFile(QStringLiteral("root/sub/bb.pdf"), "%PDF-1.4");
        break;
    case Operation::AddNotPdf:
        rig.dir.writeFile(QStringLiteral("root/sub/new.txt"), "text");
        break;
    case Operation::RemoveOther:
        QVERIFY(QFile::remove(sub + QStringLiteral("a.pdf")));
        break;
    case Operation::RenameOther:
        QVERIFY(QFile::rename(sub + QStringLiteral("c.pdf"), sub + QStringLiteral("e.pdf")));
        break;
    case Operation::RenameSelected:
        QVERIFY(QFile::rename(sub + QStringLiteral("b.pdf"), sub + QStringLiteral("z.pdf")));
        break;
    case Operation::MoveIn:
        QVERIFY(QFile::rename(other + QStringLiteral("x.pdf"), sub + QStringLiteral("x.pdf")));
        break;
    case Operation::MoveOut:
        QVERIFY(QFile::rename(sub + QStringLiteral("a.pdf"), other + QStringLiteral("a.pdf")));
        break;
    case Operation::AddElsewhere:
        rig.dir.writeFile(QStringLiteral("root/other/y.pdf"), "%PDF-1.4");
        break;
    case Operation::AddFolder:
        rig.dir.mkdir(QStringLiteral("root/sub/new folder"));
        break;
    }
    if (operation == Operation::AddElsewhere || operation == Operation::AddNotPdf) {
        // Nothing to wait for in the list: the change is seen once the
        // session has applied it.
        QSignalSpy applied(rig.session.get(), &Session::changeApplied);
        QTRY_VERIFY(applied.count() > 0);
    }
    if (operation == Operation::AddFolder) {
        QTRY_COMPARE(folderAdded.count(), 1);
        QCOMPARE(folderAdded.first().first().toString(), sub + QStringLiteral("new folder/"));
    }
    QTRY_COMPARE(listedNames(rig.files), expected);
    QCOMPARE(rig.selected(), selected);
    QCOMPARE(rig.session->currentFolder(), sub);
    QCOMPARE(rig.session->currentDocument(), sub + QStringLiteral("b.pdf"));
    QCOMPARE(resets.count(), 0);
    QCOMPARE(rootShown.count(), 0);
}

void tst_Session::rewrittenFileIsRefreshedInPlace()
{
    Rig rig(m_sandbox.confPath());
    rig.session->start({});
    QTRY_VERIFY(rig.session->isStarted());
    rig.session->listPdfFiles(rig.sub());
    QTRY_VERIFY(rig.listed());
    rig.select(QStringLiteral("a.pdf"));
    QSignalSpy resets(&rig.files, &QAbstractItemModel::modelReset);
    const QString before = rig.files.entry(0).sizeText;
    rig.dir.writeFile(QStringLiteral("root/sub/a.pdf"), QByteArray(300 * 1024, 'x'));
    QTRY_VERIFY(rig.files.entry(0).sizeText != before);
    QCOMPARE(listedNames(rig.files), (QStringList{"a.pdf", "b.pdf", "c.pdf"}));
    QCOMPARE(rig.selected(), QStringLiteral("a.pdf"));
    QCOMPARE(resets.count(), 0);
}

void tst_Session::currentFolderRemovedGoesToItsParent()
{
    Rig rig(m_sandbox.confPath());
    rig.session->start({});
    QTRY_VERIFY(rig.session->isStarted());
    const QString deep = rig.sub() + QStringLiteral("deep/");
    rig.session->listPdfFiles(deep);
    QTRY_COMPARE(listedNames(rig.files), QStringList{"d.pdf"});
    QSignalSpy removed(rig.session.get(), &Session::folderRemoved);
    QVERIFY(QDir(deep).removeRecursively());
    QTRY_COMPARE(rig.session->currentFolder(), rig.sub());
    QTRY_COMPARE(listedNames(rig.files), (QStringList{"a.pdf", "b.pdf", "c.pdf"}));
    QTRY_VERIFY(!removed.isEmpty());
    QCOMPARE(removed.last().first().toString(), deep);
    QCOMPARE(rig.session->rootFolder(), rig.root());
}

void tst_Session::rootRemovedAndMadeAgainIsFollowed()
{
    Rig rig(m_sandbox.confPath());
    rig.session->start({});
    QTRY_VERIFY(rig.session->isStarted());
    QTRY_VERIFY(rig.listed());
    QSignalSpy gone(rig.session.get(), &Session::rootFolderGone);
    QSignalSpy rootShown(rig.session.get(), &Session::rootShown);
    QVERIFY(QDir(rig.root()).removeRecursively());
    QTRY_COMPARE(gone.count(), 1);
    QCOMPARE(rig.files.rowCount(), 0);
    rig.dir.writeFile(QStringLiteral("root/again.pdf"), "%PDF-1.4");
    QTRY_COMPARE_WITH_TIMEOUT(rootShown.count(), 1, 5000);
    QCOMPARE(rootShown.first().first().toString(), rig.root());
    QTRY_COMPARE(listedNames(rig.files), QStringList{"again.pdf"});
    // And it is watched again.
    rig.dir.writeFile(QStringLiteral("root/later.pdf"), "%PDF-1.4");
    QTRY_COMPARE(listedNames(rig.files), (QStringList{"again.pdf", "later.pdf"}));
}

void tst_Session::burstIsTakenInPlace()
{
    Rig rig(m_sandbox.confPath());
    rig.session->start({});
    QTRY_VERIFY(rig.session->isStarted());
    rig.session->listPdfFiles(rig.sub());
    QTRY_VERIFY(rig.listed());
    rig.select(QStringLiteral("b.pdf"));
    QSignalSpy resets(&rig.files, &QAbstractItemModel::modelReset);
    constexpr int kBurst = 2000;
    for (int i = 0; i < kBurst; ++i)
        rig.dir.writeFile(QStringLiteral("root/sub/scan%1.pdf").arg(i), "%PDF-1.4");
    QTRY_COMPARE_WITH_TIMEOUT(rig.files.rowCount(), kBurst + 3, 30000);
    QCOMPARE(rig.selected(), QStringLiteral("b.pdf"));
    QCOMPARE(resets.count(), 0);
    // Sorted by value among the others: scan2 before scan10.
    const QStringList names = listedNames(rig.files);
    QVERIFY(names.indexOf(QStringLiteral("scan2.pdf")) < names.indexOf(QStringLiteral("scan10.pdf")));
}

void tst_Session::startedWithAFileHearsOfChangesBesideIt()
{
    Rig rig(m_sandbox.confPath());
    rig.session->start({rig.sub() + QStringLiteral("b.pdf")});
    QTRY_VERIFY(rig.session->isStarted());
    QTRY_VERIFY(rig.listed());
    QCOMPARE(rig.session->currentFolder(), rig.sub());
    rig.dir.writeFile(QStringLiteral("root/sub/bb.pdf"), "%PDF-1.4");
    QTRY_COMPARE(listedNames(rig.files), (QStringList{"a.pdf", "b.pdf", "bb.pdf", "c.pdf"}));
}

QTEST_MAIN(tst_Session)
#include "tst_session.moc"
