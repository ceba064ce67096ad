#pragma once

#include <QObject>
#include <QString>

#include <QHash>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class FolderRead;
class IconCache;
class QTreeWidget;
class QTreeWidgetItem;

// The folder tree logic over a QTreeWidget: one node per folder below the
// root (the root itself has no node), its text the folder's name alone, the
// sub-folders of a folder in name order (BrowseRules::sortFolderNames).  Only the top level is read on
// a rebuild; a node is probed for a first sub-folder (its has-children flag,
// shown as an expand button) and filled when first expanded.  Hidden
// folders and links to folders are shown, files never; reading one level at
// a time keeps link loops harmless.
//
// Each folder level is read on a worker thread of its own (FolderRead): the
// calls that read wait a moment for the worker (a local folder is read by
// then and shows at once) and otherwise return, the nodes coming in as the
// worker reads them; readsFinished() tells when no read is left.  A rebuild
// cancels every read in hand.
//
// Changes on disk reach the tree in place (addFolderNode(), removeFolderNode(),
// renameFolderNode(), refreshFolder()): nodes are inserted, removed and
// moved one by one, and every other node keeps its place, its children and
// whether it is expanded, current or selected.  A change to a level whose
// read is under way is made once the read is in.  Paths are whole folder
// paths with a trailing delimiter, below the root showRoot() was given; a
// path whose folder the tree does not show (one below a level never read)
// changes nothing but its shown parent's has-children flag.
// UI thread; does not own the tree widget.
class FolderTree : public QObject
{
    Q_OBJECT
public:
    explicit FolderTree(QTreeWidget *tree, QObject *parent = nullptr);
    ~FolderTree() override;

    QTreeWidget *tree() const { return m_tree; }

    // Called at the end of every addFolderNodes() with the folder it read,
    // whether or not the folder could be read.
    void setFolderReadCallback(std::function<void(const QString &path)> callback);

    // Rebuilds the tree from `folder` (trailing delimiter): removes all nodes
    // and reads the top level as addFolderNodes(folder, none) does.  The tree
    // ends collapsed.
    void showRoot(const QString &folder);

    // Reads one folder `path` (trailing delimiter) on a worker: its
    // sub-folders become children of `node` (top-level nodes when null), then
    // each is probed for a sub-folder of its own (its has-children flag).  The
    // folder read callback tells of each probe and, last, of `path`.  Waits
    // up to FileListModel's quick wait for the worker, with the busy cursor.
    void addFolderNodes(const QString &path, QTreeWidgetItem *node);
    static constexpr int kQuickWaitMs = 25;

    // True while a read of the tree is under way; readsFinished() when the
    // last one ends.
    bool isReading() const { return !m_pending.isEmpty() || !m_probes.isEmpty(); }

    // The folder of `node` below `root` (both with trailing delimiter).
    static QString nodePath(const QString &root, const QTreeWidgetItem *node);

    // Before-expansion rule: fills `node` from `path` once, when its flag is
    // raised and it has no children yet (and no read of it is under way).
    void expandNode(QTreeWidgetItem *node, const QString &path);

    // Opens the tree from `root` (trailing delimiter, the folder it was
    // rebuilt from) down to the folder below it named by `path` (the names of
    // its folders, top first): each folder on the way is filled as an
    // expansion would fill it and expanded, and the last one is made current
    // and scrolled to.  Stops at the first name the tree does not show.
    // Returns the node of the last folder reached (null when none).  When a
    // level on the way is still being read, the opening goes on as it comes
    // in (a later openDownTo() or rebuild replaces it), and the node returned
    // is the deepest reached so far.
    QTreeWidgetItem *openDownTo(const QString &root, const QStringList &path);

    // The has-children flag of `node`.
    static bool hasChildrenFlag(const QTreeWidgetItem *node);

    // ---- Changes on disk, in place ----
    // A new folder: inserted at its sorted place when its parent's level has
    // been read (and probed for its own flag on a worker), else the parent's
    // has-children flag raised.
    void addFolderNode(const QString &path);
    // A folder gone: its node and everything below it.  A parent whose level
    // was read and is now empty loses its flag; one never read is probed again.
    void removeFolderNode(const QString &path);
    // A folder renamed or moved below the root: the node takes the new name
    // and moves to its place, its children and their expansion kept.  Where
    // the new parent's level was never read the node goes and that parent's
    // flag is raised.
    void renameFolderNode(const QString &oldPath, const QString &newPath);
    // The level of `path` read again on a worker and its children reconciled
    // by name: nodes gone removed, new ones inserted, the others kept as they
    // are (expanded levels below it are read again the same way).  A folder
    // whose level was never read is probed for its flag.
    void refreshFolder(const QString &path);

    // The node of `path`; null for the root, and for a folder the tree does
    // not show (`shown` tells which).
    QTreeWidgetItem *nodeOf(const QString &path, bool *shown = nullptr) const;
    // True once the level below `node` (null: the top level) has been read.
    bool isLevelRead(const QTreeWidgetItem *node) const;

    // Number of folder reads made so far (fills and probes).
    int folderReads() const { return m_reads; }

signals:
    // No read of the tree is left under way.
    void readsFinished();
    // Enter or Return on the current node, or a double click on a node: the
    // user asks for that folder's list.
    void folderActivated(const QString &path);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Reads the level of `path` into `node`; with `reconcile` the children
    // already there are matched by name rather than added to.
    void readLevel(const QString &path, QTreeWidgetItem *node, bool reconcile, int quickWaitMs);
    // Probes `node` for a sub-folder on a worker and sets its flag.
    void probe(QTreeWidgetItem *node, const QString &path);
    // A new node named `name` at its sorted place below `parent` (null: top level).
    QTreeWidgetItem *insertNode(QTreeWidgetItem *parent, QTreeWidgetItem *node);
    QTreeWidgetItem *childNamed(const QTreeWidgetItem *parent, const QString &name) const;
    // Cancels the reads of `node` and below and drops what waits for them.
    void forget(QTreeWidgetItem *node);
    void deleteNode(QTreeWidgetItem *node);
    // Runs `change` once the read of `node` is in, when one is under way; false when none is.
    bool deferWhileRead(QTreeWidgetItem *node, std::function<void()> change);
    void setFlag(QTreeWidgetItem *node, bool has);
    // Sends readsFinished() when nothing is left to read.
    void checkIdle();
    // Goes on with the opening openDownTo() started; the deepest node reached.
    QTreeWidgetItem *continueOpening();
    void readDone(QTreeWidgetItem *node);

    QTreeWidget *m_tree;
    IconCache *m_icons;
    std::function<void(const QString &)> m_folderRead;
    int m_reads = 0;
    // The reads under way, by the node they fill (null: the top level).
    QHash<QTreeWidgetItem *, std::shared_ptr<FolderRead>> m_pending;
    // The probes under way of single nodes added by a change.
    QHash<QTreeWidgetItem *, std::shared_ptr<FolderRead>> m_probes;
    // Changes waiting for the read of a level (by its node).
    std::vector<std::pair<QTreeWidgetItem *, std::function<void()>>> m_deferred;
    QString m_root;
    bool m_rootRead = false;
    struct Opening
    {
        QString root;
        QStringList path;
    };
    std::optional<Opening> m_opening;
};
