// The folder tree over real folders: probe, lazy fill, paths, watcher hook.
#include "browse/BrowseRules.h"
#include "browse/FolderRead.h"
#include "browse/FolderScan.h"
#include "browse/FolderTree.h"

#include "support/TestDir.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QSignalSpy>
#include <QTreeWidgetItemIterator>
#include <QTest>
#include <QTreeWidget>

#include <thread>

static QStringList texts(const QTreeWidget &tree, QTreeWidgetItem *parent = nullptr)
{
    QStringList t;
    const int n = parent ? parent->childCount() : tree.topLevelItemCount();
    for (int i = 0; i < n; ++i)
        t << (parent ? parent->child(i) : tree.topLevelItem(i))->text(0);
    return t;
}

static QStringList sorted(QStringList l)
{
    l.sort();
    return l;
}

static QTreeWidgetItem *top(const QTreeWidget &tree, const QString &text)
{
    const auto found = tree.findItems(text, Qt::MatchExactly);
    return found.isEmpty() ? nullptr : found.first();
}

// The paths of the expanded nodes, below `root`.
static QStringList expandedPaths(const QTreeWidget &tree, const QString &root)
{
    QStringList out;
    for (QTreeWidgetItemIterator it(const_cast<QTreeWidget *>(&tree)); *it; ++it) {
        if ((*it)->isExpanded())
            out << FolderTree::nodePath(root, *it).mid(root.size());
    }
    out.sort();
    return out;
}

// Root: A/{a1/{x}, a2}, B/{b1}, C (empty); A, A/a1 and B expanded, A/a1/x current.
struct ExpandedTree
{
    TestDir dir;
    QTreeWidget widget;
    FolderTree tree{&widget};
    QString root;

    ExpandedTree()
    {
        dir.mkdir("A/a1/x");
        dir.mkdir("A/a2");
        dir.mkdir("B/b1");
        dir.mkdir("C");
        root = dir.path() + "/";
        tree.showRoot(root);
        QTRY_VERIFY(!tree.isReading());
        for (const QString &path : {"A/", "A/a1/", "B/"}) {
            QTreeWidgetItem *node = tree.nodeOf(root + path);
            tree.expandNode(node, root + path);
            QTRY_VERIFY(!tree.isReading());
            node->setExpanded(true);
        }
        widget.setCurrentItem(tree.nodeOf(root + "A/a1/x/"));
    }
    QTreeWidgetItem *node(const QString &path) const { return tree.nodeOf(root + path); }
};

class TestFolderTree : public QObject
{
    Q_OBJECT
private slots:
    void rebuildShowsProbedTopLevel()
    {
        TestDir dir;
        dir.mkdir("Invoices/2019");
        dir.mkdir("Invoices/2020");
        dir.mkdir("empty");
        dir.mkdir(".hidden/inner");
        dir.mkdir("old.pdf");
        dir.writeFile("file.pdf", "x");
        dir.writeFile("Invoices/note.pdf", "x");
        dir.writeFile("empty/only-a-file.pdf", "x");

        QTreeWidget widget;
        FolderTree tree(&widget);
        QStringList reads;
        bool busyThroughout = true;
        tree.setFolderReadCallback([&](const QString &p) {
            reads << p;
            busyThroughout = busyThroughout && QApplication::overrideCursor()
                && QApplication::overrideCursor()->shape() == Qt::WaitCursor;
        });
        const QString root = dir.path() + "/";
        tree.showRoot(root);
        QVERIFY(busyThroughout);
        QVERIFY(!QApplication::overrideCursor());
        QVERIFY(widget.updatesEnabled());

        // By name, letter case aside.
        QCOMPARE(texts(widget), (QStringList{".hidden", "empty", "Invoices", "old.pdf"}));
        QVERIFY(FolderTree::hasChildrenFlag(top(widget, "Invoices")));
        QVERIFY(FolderTree::hasChildrenFlag(top(widget, ".hidden")));
        QVERIFY(!FolderTree::hasChildrenFlag(top(widget, "empty")));
        QVERIFY(!FolderTree::hasChildrenFlag(top(widget, "old.pdf")));
        for (int i = 0; i < widget.topLevelItemCount(); ++i) {
            QCOMPARE(widget.topLevelItem(i)->childCount(), 0); // nothing deeper read yet
            QVERIFY(!widget.topLevelItem(i)->isExpanded());
            QVERIFY(!widget.topLevelItem(i)->icon(0).isNull());
        }
        // One read per folder; the outermost call, the root, reports last.
        QCOMPARE(reads.size(), 5);
        QCOMPARE(reads.last(), root);
        QVERIFY(reads.contains(root + "Invoices/"));
    }

    void expandFillsOnce()
    {
        TestDir dir;
        dir.mkdir("a/b/c");
        dir.mkdir("a/b2");
        QTreeWidget widget;
        FolderTree tree(&widget);
        QStringList reads;
        tree.setFolderReadCallback([&](const QString &p) { reads << p; });
        const QString root = dir.path() + "/";
        tree.showRoot(root);
        QTreeWidgetItem *a = top(widget, "a");
        QVERIFY(a);
        reads.clear();

        tree.expandNode(a, FolderTree::nodePath(root, a));
        QCOMPARE(sorted(texts(widget, a)), (QStringList{"b", "b2"}));
        QCOMPARE(reads.last(), root + "a/");
        QTreeWidgetItem *b = a->child(texts(widget, a).indexOf("b"));
        QVERIFY(FolderTree::hasChildrenFlag(b));
        QCOMPARE(FolderTree::nodePath(root, b), root + "a/b/");

        // Filled once: a folder made later does not appear, and nothing is read.
        dir.mkdir("a/late");
        const int readsBefore = tree.folderReads();
        tree.expandNode(a, FolderTree::nodePath(root, a));
        QCOMPARE(a->childCount(), 2);
        QCOMPARE(tree.folderReads(), readsBefore);

        // A node without the flag is never read.
        QTreeWidgetItem *b2 = a->child(texts(widget, a).indexOf("b2"));
        tree.expandNode(b2, FolderTree::nodePath(root, b2));
        QCOMPARE(tree.folderReads(), readsBefore);

        // A rebuild collapses and forgets.
        tree.showRoot(root);
        QCOMPARE(widget.topLevelItemCount(), 1);
        QCOMPARE(top(widget, "a")->childCount(), 0);
    }

    // Sub-folders come by name at every level, whatever order the file
    // system lists them in (made here in a scrambled order, so that neither
    // a hash order nor the order of making comes out sorted by chance).
    void subFoldersInNameOrder()
    {
        TestDir dir;
        QStringList expected;
        for (int i = 1; i <= 30; ++i)
            expected << QStringLiteral("folder%1").arg(i);
        expected << "Folder7b";
        BrowseRules::sortFolderNames(expected);
        QStringList making = expected;
        for (int i = 0; i < making.size(); ++i)
            making.swapItemsAt(i, (i * 7 + 3) % making.size());
        for (const QString &name : making) {
            dir.mkdir(name);
            dir.mkdir("deep/" + name);
        }
        QVERIFY(FolderScan::subFolders(dir.path() + "/") != expected); // what the fault showed

        QTreeWidget widget;
        FolderTree tree(&widget);
        const QString root = dir.path() + "/";
        tree.showRoot(root);
        QStringList top = expected;
        top << "deep";
        BrowseRules::sortFolderNames(top);
        QCOMPARE(texts(widget), top);
        QCOMPARE(top.mid(0, 4), (QStringList{"deep", "folder1", "folder10", "folder11"}));
        QTreeWidgetItem *deep = widget.topLevelItem(0);
        tree.expandNode(deep, FolderTree::nodePath(root, deep));
        QCOMPARE(texts(widget, deep), expected);
    }

    void vanishedChildrenKeepTheButton()
    {
        TestDir dir;
        dir.mkdir("a/b");
        QTreeWidget widget;
        FolderTree tree(&widget);
        const QString root = dir.path() + "/";
        tree.showRoot(root);
        QTreeWidgetItem *a = top(widget, "a");
        QVERIFY(QDir(dir.path("a/b")).removeRecursively());
        tree.expandNode(a, root + "a/");
        QCOMPARE(a->childCount(), 0);
        QVERIFY(FolderTree::hasChildrenFlag(a));
        // Read again on the next expansion.
        dir.mkdir("a/again");
        tree.expandNode(a, root + "a/");
        QCOMPARE(texts(widget, a), QStringList{"again"});
    }

    void linkLoopsStayHarmless()
    {
        TestDir dir;
        dir.mkdir("real");
        QVERIFY(dir.symlink(dir.path(), "real/up"));      // back to the root
        QVERIFY(dir.symlink(dir.path("self"), "self"));   // a link to itself
        QVERIFY(dir.symlink(dir.path("real"), "linked")); // a link to a folder
        QTreeWidget widget;
        FolderTree tree(&widget);
        const QString root = dir.path() + "/";
        tree.showRoot(root);
        QCOMPARE(sorted(texts(widget)), (QStringList{"linked", "real"}));
        // Walk down the loop a few times: each step reads one level only.
        QTreeWidgetItem *node = top(widget, "real");
        for (int depth = 0; depth < 6; ++depth) {
            QVERIFY(FolderTree::hasChildrenFlag(node));
            tree.expandNode(node, FolderTree::nodePath(root, node));
            const QStringList names = texts(widget, node);
            node = node->child(names.indexOf(depth % 2 == 0 ? "up" : "real"));
            QVERIFY(node);
        }
        QVERIFY(FolderTree::nodePath(root, node).startsWith(root + "real/up/real/up/"));
    }

    void missingRootGivesEmptyTree()
    {
        TestDir dir;
        QTreeWidget widget;
        FolderTree tree(&widget);
        QStringList reads;
        tree.setFolderReadCallback([&](const QString &p) { reads << p; });
        tree.showRoot(dir.path("missing/"));
        QCOMPARE(widget.topLevelItemCount(), 0);
        QCOMPARE(reads, QStringList{dir.path("missing/")}); // the watcher step still runs
    }

    // Changes below expanded nodes go in place: every expansion, the current
    // node and the other nodes stay.
    void changesKeepExpansion_data()
    {
        QTest::addColumn<QString>("change"); // "add P", "remove P", "rename P Q" (below the root)
        QTest::addColumn<QStringList>("childrenOfA");
        QTest::addColumn<QStringList>("expanded");
        QTest::addColumn<QString>("current"); // below the root
        const QStringList all{"A/", "A/a1/", "B/"};
        QTest::newRow("added") << "add A/a0" << QStringList{"a0", "a1", "a2"} << all << "A/a1/x/";
        QTest::newRow("added below an expanded node")
            << "add A/a1/y" << QStringList{"a1", "a2"} << all << "A/a1/x/";
        QTest::newRow("removed") << "remove A/a2" << QStringList{"a1"} << all << "A/a1/x/";
        QTest::newRow("renamed, moves to its place")
            << "rename A/a2 A/0first" << QStringList{"0first", "a1"} << all << "A/a1/x/";
        QTest::newRow("renamed expanded node, children kept")
            << "rename A/a1 A/z1" << QStringList{"a2", "z1"} << QStringList{"A/", "A/z1/", "B/"} << "A/z1/x/";
        QTest::newRow("renamed letter case only")
            << "rename A/a1 A/A1" << QStringList{"A1", "a2"} << QStringList{"A/", "A/A1/", "B/"} << "A/A1/x/";
        QTest::newRow("moved to another expanded node")
            << "rename A/a1 B/a1" << QStringList{"a2"} << QStringList{"A/", "B/", "B/a1/"} << "B/a1/x/";
    }
    void changesKeepExpansion()
    {
        QFETCH(QString, change);
        QFETCH(QStringList, childrenOfA);
        QFETCH(QStringList, expanded);
        QFETCH(QString, current);
        ExpandedTree t;
        QCOMPARE(expandedPaths(t.widget, t.root), (QStringList{"A/", "A/a1/", "B/"}));
        QTreeWidgetItem *untouched = t.node("B/b1/");
        QVERIFY(untouched);
        const QStringList words = change.split(' ');
        if (words.at(0) == "add") {
            t.dir.mkdir(words.at(1));
            t.tree.addFolderNode(t.root + words.at(1) + "/");
        } else if (words.at(0) == "remove") {
            QVERIFY(QDir(t.dir.path(words.at(1))).removeRecursively());
            t.tree.removeFolderNode(t.root + words.at(1) + "/");
        } else {
            QVERIFY(QDir().rename(t.dir.path(words.at(1)), t.dir.path(words.at(2))));
            t.tree.renameFolderNode(t.root + words.at(1) + "/", t.root + words.at(2) + "/");
        }
        QTRY_VERIFY(!t.tree.isReading());
        QCOMPARE(texts(t.widget, t.node("A/")), childrenOfA);
        QCOMPARE(expandedPaths(t.widget, t.root), expanded);
        QVERIFY(t.widget.currentItem());
        QCOMPARE(FolderTree::nodePath(t.root, t.widget.currentItem()), t.root + current);
        QCOMPARE(t.node("B/b1/"), untouched);
        QCOMPARE(t.widget.topLevelItemCount(), 3);
        if (words.at(0) == "add") {
            QVERIFY(t.node(words.at(1) + "/"));
            QVERIFY(!FolderTree::hasChildrenFlag(t.node(words.at(1) + "/")));
            QVERIFY(FolderTree::hasChildrenFlag(t.node(words.at(1) + "/")->parent()));
        }
    }

    // A new folder is probed for its own sub-folders on a worker.
    void addedNodeProbedForItsFlag()
    {
        ExpandedTree t;
        t.dir.mkdir("A/a3/deep");
        t.tree.addFolderNode(t.root + "A/a3/");
        QVERIFY(t.node("A/a3/"));
        QTRY_VERIFY(FolderTree::hasChildrenFlag(t.node("A/a3/")));
        QCOMPARE(t.node("A/a3/")->childCount(), 0);
    }

    // Below a level never read nothing is inserted: the parent's flag rises,
    // and falls again once a probe finds its last sub-folder gone.
    void neverExpandedParentGetsItsFlagOnly()
    {
        ExpandedTree t;
        QTreeWidgetItem *c = t.node("C/");
        QVERIFY(!FolderTree::hasChildrenFlag(c));
        const int reads = t.tree.folderReads();
        t.dir.mkdir("C/new");
        t.tree.addFolderNode(t.root + "C/new/");
        QVERIFY(FolderTree::hasChildrenFlag(c));
        QCOMPARE(c->childCount(), 0);
        QCOMPARE(t.tree.folderReads(), reads);
        QVERIFY(!t.tree.isLevelRead(c));
        QVERIFY(!c->isExpanded());

        QVERIFY(QDir(t.dir.path("C/new")).removeRecursively());
        t.tree.removeFolderNode(t.root + "C/new/");
        QTRY_VERIFY(!FolderTree::hasChildrenFlag(c));
        QCOMPARE(expandedPaths(t.widget, t.root), (QStringList{"A/", "A/a1/", "B/"}));
    }

    // A rescan reads the level again and matches its children by name: the
    // nodes still there keep their expansion and are read again below.
    void refreshFolderReconciles()
    {
        ExpandedTree t;
        QTreeWidgetItem *a1 = t.node("A/a1/");
        QVERIFY(QDir(t.dir.path("A/a2")).removeRecursively());
        t.dir.mkdir("A/a4/sub");
        t.dir.mkdir("A/a1/y");
        t.dir.mkdir("D");
        t.tree.refreshFolder(t.root + "A/");
        QVERIFY(t.tree.isReading()); // on a worker
        QTRY_VERIFY(!t.tree.isReading());
        QCOMPARE(texts(t.widget, t.node("A/")), (QStringList{"a1", "a4"}));
        QCOMPARE(t.node("A/a1/"), a1);
        QCOMPARE(texts(t.widget, a1), (QStringList{"x", "y"}));
        QVERIFY(FolderTree::hasChildrenFlag(t.node("A/a4/")));
        QCOMPARE(expandedPaths(t.widget, t.root), (QStringList{"A/", "A/a1/", "B/"}));
        QCOMPARE(texts(t.widget), (QStringList{"A", "B", "C"})); // the level above is not read

        // The root's level too.
        t.tree.refreshFolder(t.root);
        QTRY_VERIFY(!t.tree.isReading());
        QCOMPARE(texts(t.widget), (QStringList{"A", "B", "C", "D"}));
        QCOMPARE(expandedPaths(t.widget, t.root), (QStringList{"A/", "A/a1/", "B/"}));
        QCOMPARE(FolderTree::nodePath(t.root, t.widget.currentItem()), t.root + "A/a1/x/");
    }

    // A change to a level whose read is under way waits for the read: the
    // read may have listed the folder before the change.
    void changeDuringLevelRead()
    {
        ExpandedTree t;
        t.tree.refreshFolder(t.root + "A/");
        QVERIFY(t.tree.isReading());
        // The worker has listed A (a2 still there); nothing has landed yet.
        const QDeadlineTimer deadline(10000);
        while (FolderRead::running() > 0 && !deadline.hasExpired())
            std::this_thread::yield();
        QVERIFY(QDir(t.dir.path("A/a2")).removeRecursively());
        t.tree.removeFolderNode(t.root + "A/a2/");
        t.dir.mkdir("A/a6");
        t.tree.addFolderNode(t.root + "A/a6/");
        QTRY_VERIFY(!t.tree.isReading());
        QCOMPARE(texts(t.widget, t.node("A/")), (QStringList{"a1", "a6"}));
        QCOMPARE(expandedPaths(t.widget, t.root), (QStringList{"A/", "A/a1/", "B/"}));
    }

    // Enter, Return and a double click ask for the node's folder.
    void folderActivated()
    {
        ExpandedTree t;
        t.widget.resize(300, 300);
        t.widget.show();
        QVERIFY(QTest::qWaitForWindowExposed(&t.widget));
        QSignalSpy activated(&t.tree, &FolderTree::folderActivated);
        t.widget.setCurrentItem(t.node("B/b1/"));
        QTest::keyClick(&t.widget, Qt::Key_Return);
        QTest::keyClick(&t.widget, Qt::Key_Enter);
        QCOMPARE(activated.count(), 2);
        QCOMPARE(activated.at(0).at(0).toString(), t.root + "B/b1/");
        QCOMPARE(activated.at(1).at(0).toString(), t.root + "B/b1/");
        const QRect r = t.widget.visualItemRect(t.node("C/"));
        // A real double click: press and release, then the double-click press.
        QTest::mouseClick(t.widget.viewport(), Qt::LeftButton, {}, r.center());
        QTest::mouseDClick(t.widget.viewport(), Qt::LeftButton, {}, r.center());
        QCOMPARE(activated.count(), 3);
        QCOMPARE(activated.at(2).at(0).toString(), t.root + "C/");
        // Other keys ask for nothing.
        QTest::keyClick(&t.widget, Qt::Key_Down);
        QCOMPARE(activated.count(), 3);
    }

    void fileSystemRootPaths()
    {
        QTreeWidget widget;
        FolderTree tree(&widget);
        tree.showRoot("/");
        QVERIFY(widget.topLevelItemCount() > 0);
        QTreeWidgetItem *first = widget.topLevelItem(0);
        QCOMPARE(FolderTree::nodePath("/", first), "/" + first->text(0) + "/");
    }
};

QTEST_MAIN(TestFolderTree)
#include "tst_foldertree.moc"
