#include "browse/FolderTree.h"

#include "browse/BrowseRules.h"
#include "browse/BusyCursor.h"
#include "browse/FolderRead.h"
#include "browse/FolderScan.h"
#include "browse/IconCache.h"

#include <QFileIconProvider>
#include <QKeyEvent>
#include <QSet>
#include <QSignalBlocker>
#include <QStringList>
#include <QTreeWidget>

namespace {

// Set on a node once the level below it has been read.
constexpr int kLevelReadRole = Qt::UserRole + 1;

// Redraws the tree once at the end, however the work inside ends.
struct BulkUpdate
{
    QTreeWidget *tree;
    bool wasEnabled;
    explicit BulkUpdate(QTreeWidget *t) : tree(t), wasEnabled(t->updatesEnabled())
    {
        tree->setUpdatesEnabled(false);
    }
    ~BulkUpdate() { tree->setUpdatesEnabled(wasEnabled); }
};

} // namespace

FolderTree::FolderTree(QTreeWidget *tree, QObject *parent)
    : QObject(parent), m_tree(tree), m_icons(new IconCache(new QFileIconProvider))
{
    m_tree->setHeaderHidden(true);
    m_tree->setColumnCount(1);
    m_tree->setSortingEnabled(false);
    m_tree->setSelectionMode(QAbstractItemView::SingleSelection);
    m_tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_tree->setUniformRowHeights(true);
    m_tree->installEventFilter(this);
    connect(m_tree, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem *item) {
        if (item && !m_root.isEmpty())
            emit folderActivated(nodePath(m_root, item));
    });
}

FolderTree::~FolderTree()
{
    // Reads stuck on a share are left behind, never waited for.
    for (const auto &read : std::as_const(m_pending))
        read->cancel();
    for (const auto &read : std::as_const(m_probes))
        read->cancel();
    delete m_icons;
}

void FolderTree::setFolderReadCallback(std::function<void(const QString &)> callback)
{
    m_folderRead = std::move(callback);
}

void FolderTree::showRoot(const QString &folder)
{
    for (const auto &read : std::as_const(m_pending))
        read->cancel();
    for (const auto &read : std::as_const(m_probes))
        read->cancel();
    m_pending.clear();
    m_probes.clear();
    m_deferred.clear();
    m_opening.reset();
    m_root = folder;
    m_rootRead = false;
    {
        BulkUpdate bulk(m_tree);
        m_tree->clear();
    }
    addFolderNodes(folder, nullptr);
}

void FolderTree::addFolderNodes(const QString &path, QTreeWidgetItem *node)
{
    readLevel(path, node, false, kQuickWaitMs);
}

void FolderTree::readLevel(const QString &path, QTreeWidgetItem *node, bool reconcile, int quickWaitMs)
{
    // What the worker found, handed over level by level.  The nodes it makes
    // are the tree's from the moment they are added; a rebuild cancels the
    // read before it removes them, a change that removes a node cancels the
    // reads of it and below.
    auto children = std::make_shared<QList<QTreeWidgetItem *>>();
    std::shared_ptr<FolderRead> read = FolderRead::start(this, [=, this](FolderRead::Feed &feed) {
        // Directory reads come in the file system's own order (a hash order
        // on most Linux file systems): a person looks for a folder by name.
        QStringList names = FolderScan::subFolders(path);
        BrowseRules::sortFolderNames(names);
        const bool listed = feed.postPart([=, this] {
            ++m_reads;
            BulkUpdate bulk(m_tree);
            children->reserve(names.size());
            const QIcon icon = m_icons->folderIcon();
            const int had = node ? node->childCount() : m_tree->topLevelItemCount();
            if (!reconcile || had == 0) {
                for (const QString &name : names) {
                    auto *child = new QTreeWidgetItem(QStringList{name});
                    child->setIcon(0, icon);
                    child->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
                    children->append(child);
                }
                // One insertion for the whole level: the model announces it once.
                if (node)
                    node->addChildren(*children);
                else
                    m_tree->addTopLevelItems(*children);
            } else {
                // Matched by name: the nodes still there stay as they are.
                QSet<QString> present(names.cbegin(), names.cend());
                for (int i = had - 1; i >= 0; --i) {
                    QTreeWidgetItem *child = node ? node->child(i) : m_tree->topLevelItem(i);
                    if (!present.contains(child->text(0)))
                        deleteNode(child);
                }
                for (const QString &name : names) {
                    QTreeWidgetItem *child = childNamed(node, name);
                    if (!child) {
                        child = new QTreeWidgetItem(QStringList{name});
                        child->setIcon(0, icon);
                        child->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
                        insertNode(node, child);
                    } else if (isLevelRead(child)) {
                        // An expanded level below is read again too.
                        readLevel(path + name + BrowseRules::Delimiter, child, true, 0);
                    }
                    children->append(child);
                }
            }
            // A level read again tells whether the folder has sub-folders.
            if (reconcile && node)
                setFlag(node, !names.isEmpty());
            if (node)
                node->setData(0, kLevelReadRole, true);
            else
                m_rootRead = true;
        });
        if (!listed)
            return;
        for (qsizetype i = 0; i < names.size(); ++i) {
            const QString childPath = path + names.at(i) + BrowseRules::Delimiter;
            const bool has = FolderScan::hasSubFolder(childPath);
            const bool posted = feed.post([=, this] {
                ++m_reads;
                QTreeWidgetItem *child = children->at(i);
                // A node read meanwhile knows its children; one removed meanwhile is not asked.
                const bool stillThere = node ? node->indexOfChild(child) >= 0 : m_tree->indexOfTopLevelItem(child) >= 0;
                if (stillThere && !isLevelRead(child) && (has || reconcile))
                    setFlag(child, has);
                if (m_folderRead)
                    m_folderRead(childPath);
            });
            if (!posted)
                return;
        }
        feed.post([=, this] {
            if (m_folderRead)
                m_folderRead(path);
            readDone(node);
        });
    });
    if (const auto before = m_pending.value(node))
        before->cancel();
    m_pending.insert(node, read);
    if (quickWaitMs > 0) {
        BusyCursor busy;
        read->waitFinished(quickWaitMs);
    }
}

void FolderTree::readDone(QTreeWidgetItem *node)
{
    m_pending.remove(node);
    // The changes that waited for this level.
    std::vector<std::function<void()>> waiting;
    for (auto it = m_deferred.begin(); it != m_deferred.end();) {
        if (it->first == node) {
            waiting.push_back(std::move(it->second));
            it = m_deferred.erase(it);
        } else {
            ++it;
        }
    }
    for (const auto &change : waiting)
        change();
    if (m_opening)
        continueOpening();
    checkIdle();
}

void FolderTree::checkIdle()
{
    if (m_pending.isEmpty() && m_probes.isEmpty())
        emit readsFinished();
}

QString FolderTree::nodePath(const QString &root, const QTreeWidgetItem *node)
{
    QStringList texts;
    for (const QTreeWidgetItem *n = node; n; n = n->parent())
        texts.prepend(n->text(0));
    return BrowseRules::nodePath(root, texts);
}

void FolderTree::expandNode(QTreeWidgetItem *node, const QString &path)
{
    if (!node || !hasChildrenFlag(node) || node->childCount() > 0 || m_pending.contains(node))
        return;
    addFolderNodes(path, node);
}

QTreeWidgetItem *FolderTree::openDownTo(const QString &root, const QStringList &path)
{
    m_opening = Opening{root, path};
    return continueOpening();
}

QTreeWidgetItem *FolderTree::continueOpening()
{
    // From the top each time: cheap, and right whatever came in meanwhile.
    const Opening opening = *m_opening;
    QTreeWidgetItem *reached = nullptr;
    QString folder = opening.root;
    bool waiting = m_pending.contains(nullptr);
    for (qsizetype depth = 0; depth < opening.path.size() && !waiting; ++depth) {
        if (reached) {
            // Filled as an expansion fills it; the folder itself stays as
            // the user would leave it, closed.
            expandNode(reached, folder);
            if (m_pending.contains(reached)) {
                waiting = true;
                break;
            }
            reached->setExpanded(true);
        }
        QTreeWidgetItem *next = nullptr;
        // By name: the order of the nodes is not this operation's concern.
        const int count = reached ? reached->childCount() : m_tree->topLevelItemCount();
        for (int i = 0; i < count && !next; ++i) {
            QTreeWidgetItem *child = reached ? reached->child(i) : m_tree->topLevelItem(i);
            if (child->text(0) == opening.path.at(depth))
                next = child;
        }
        if (!next)
            break;
        folder += opening.path.at(depth) + BrowseRules::Delimiter;
        reached = next;
    }
    if (waiting)
        return reached;
    m_opening.reset();
    if (reached) {
        m_tree->setCurrentItem(reached);
        m_tree->scrollToItem(reached);
    }
    return reached;
}

bool FolderTree::hasChildrenFlag(const QTreeWidgetItem *node)
{
    return node && node->childIndicatorPolicy() == QTreeWidgetItem::ShowIndicator;
}

void FolderTree::setFlag(QTreeWidgetItem *node, bool has)
{
    if (node)
        node->setChildIndicatorPolicy(has ? QTreeWidgetItem::ShowIndicator
                                          : QTreeWidgetItem::DontShowIndicatorWhenChildless);
}

bool FolderTree::isLevelRead(const QTreeWidgetItem *node) const
{
    return node ? node->data(0, kLevelReadRole).toBool() : m_rootRead;
}

QTreeWidgetItem *FolderTree::childNamed(const QTreeWidgetItem *parent, const QString &name) const
{
    const int n = parent ? parent->childCount() : m_tree->topLevelItemCount();
    for (int i = 0; i < n; ++i) {
        QTreeWidgetItem *child = parent ? parent->child(i) : m_tree->topLevelItem(i);
        if (child->text(0) == name)
            return child;
    }
    return nullptr;
}

QTreeWidgetItem *FolderTree::nodeOf(const QString &path, bool *shown) const
{
    const auto answer = [shown](bool found, QTreeWidgetItem *node) {
        if (shown)
            *shown = found;
        return node;
    };
    if (m_root.isEmpty() || !path.startsWith(m_root))
        return answer(false, nullptr);
    const QStringList names = path.mid(m_root.size()).split(BrowseRules::Delimiter, Qt::SkipEmptyParts);
    QTreeWidgetItem *node = nullptr;
    for (const QString &name : names) {
        node = childNamed(node, name);
        if (!node)
            return answer(false, nullptr);
    }
    return answer(true, node);
}

namespace {

// The folder above `path` (both with trailing delimiter) and the name of `path`.
std::pair<QString, QString> splitPath(const QString &path)
{
    const QString bare = sheafline::withoutTrailingDelimiter(path);
    const qsizetype cut = bare.lastIndexOf(BrowseRules::Delimiter);
    return {bare.left(cut + 1), bare.mid(cut + 1)};
}

bool folderNameLess(const QString &a, const QString &b)
{
    // BrowseRules::sortFolderNames() for two names.
    const int folded = a.compare(b, Qt::CaseInsensitive);
    return folded != 0 ? folded < 0 : a < b;
}

bool isWithin(const QTreeWidgetItem *item, const QTreeWidgetItem *top)
{
    for (; item; item = item->parent()) {
        if (item == top)
            return true;
    }
    return false;
}

// Expanded nodes of the sub-tree of `top` (itself included).
void collectExpanded(QTreeWidgetItem *top, QList<QTreeWidgetItem *> &out)
{
    if (top->isExpanded())
        out.append(top);
    for (int i = 0; i < top->childCount(); ++i)
        collectExpanded(top->child(i), out);
}

} // namespace

QTreeWidgetItem *FolderTree::insertNode(QTreeWidgetItem *parent, QTreeWidgetItem *node)
{
    int lo = 0, hi = parent ? parent->childCount() : m_tree->topLevelItemCount();
    const QString name = node->text(0);
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        const QTreeWidgetItem *at = parent ? parent->child(mid) : m_tree->topLevelItem(mid);
        if (folderNameLess(at->text(0), name))
            lo = mid + 1;
        else
            hi = mid;
    }
    if (parent)
        parent->insertChild(lo, node);
    else
        m_tree->insertTopLevelItem(lo, node);
    return node;
}

void FolderTree::forget(QTreeWidgetItem *node)
{
    for (auto *reads : {&m_pending, &m_probes}) {
        for (auto it = reads->begin(); it != reads->end();) {
            if (it.key() && isWithin(it.key(), node)) {
                it.value()->cancel();
                it = reads->erase(it);
            } else {
                ++it;
            }
        }
    }
    m_deferred.erase(std::remove_if(m_deferred.begin(), m_deferred.end(),
                                    [node](const auto &d) { return d.first && isWithin(d.first, node); }),
                     m_deferred.end());
}

void FolderTree::deleteNode(QTreeWidgetItem *node)
{
    forget(node);
    delete node;
}

bool FolderTree::deferWhileRead(QTreeWidgetItem *node, std::function<void()> change)
{
    if (!m_pending.contains(node))
        return false;
    m_deferred.emplace_back(node, std::move(change));
    return true;
}

void FolderTree::probe(QTreeWidgetItem *node, const QString &path)
{
    if (!node)
        return;
    std::shared_ptr<FolderRead> read = FolderRead::start(this, [=, this](FolderRead::Feed &feed) {
        const bool has = FolderScan::hasSubFolder(path);
        feed.post([=, this] {
            ++m_reads;
            m_probes.remove(node);
            if (!isLevelRead(node))
                setFlag(node, has);
            checkIdle();
        });
    });
    if (const auto before = m_probes.value(node))
        before->cancel();
    m_probes.insert(node, read);
}

void FolderTree::addFolderNode(const QString &path)
{
    const auto [parentPath, name] = splitPath(path);
    bool shown = false;
    QTreeWidgetItem *parent = nodeOf(parentPath, &shown);
    if (!shown || name.isEmpty())
        return;
    if (deferWhileRead(parent, [this, path] { addFolderNode(path); }))
        return;
    if (!isLevelRead(parent)) {
        setFlag(parent, true);
        return;
    }
    if (childNamed(parent, name))
        return;
    auto *node = new QTreeWidgetItem(QStringList{name});
    node->setIcon(0, m_icons->folderIcon());
    node->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
    insertNode(parent, node);
    setFlag(parent, true);
    probe(node, sheafline::withTrailingDelimiter(path));
}

void FolderTree::removeFolderNode(const QString &path)
{
    const auto [parentPath, name] = splitPath(path);
    bool shown = false;
    QTreeWidgetItem *parent = nodeOf(parentPath, &shown);
    if (!shown || name.isEmpty())
        return;
    if (deferWhileRead(parent, [this, path] { removeFolderNode(path); }))
        return;
    QTreeWidgetItem *node = childNamed(parent, name);
    if (!node) {
        // A level never read may have lost its only sub-folder.
        if (!isLevelRead(parent))
            probe(parent, parentPath);
        return;
    }
    deleteNode(node);
    if (parent && parent->childCount() == 0)
        setFlag(parent, false);
    checkIdle();
}

void FolderTree::renameFolderNode(const QString &oldPath, const QString &newPath)
{
    const auto [oldParentPath, oldName] = splitPath(oldPath);
    const auto [newParentPath, newName] = splitPath(newPath);
    bool oldShown = false, newShown = false;
    QTreeWidgetItem *oldParent = nodeOf(oldParentPath, &oldShown);
    QTreeWidgetItem *newParent = nodeOf(newParentPath, &newShown);
    const auto again = [this, oldPath, newPath] { renameFolderNode(oldPath, newPath); };
    if ((oldShown && deferWhileRead(oldParent, again)) || (newShown && deferWhileRead(newParent, again)))
        return;
    QTreeWidgetItem *node = oldShown ? childNamed(oldParent, oldName) : nullptr;
    if (!node) {
        if (oldShown && !isLevelRead(oldParent))
            probe(oldParent, oldParentPath);
        addFolderNode(newPath);
        return;
    }
    if (!newShown || !isLevelRead(newParent) || newName.isEmpty()) {
        // Gone from sight: below a level never read, or out of the root.
        removeFolderNode(oldPath);
        if (newShown)
            setFlag(newParent, true);
        return;
    }
    // A folder the rename replaced goes.
    if (QTreeWidgetItem *replaced = childNamed(newParent, newName); replaced && replaced != node)
        deleteNode(replaced);

    // Taken out and put back at its place: the view forgets what was open
    // below it, what was current and what was selected, so those are put
    // back as they were, quietly (nothing was opened by the user).
    QList<QTreeWidgetItem *> expanded;
    collectExpanded(node, expanded);
    QTreeWidgetItem *current = m_tree->currentItem();
    const QList<QTreeWidgetItem *> selected = m_tree->selectedItems();
    const QSignalBlocker quiet(m_tree);
    if (oldParent)
        oldParent->takeChild(oldParent->indexOfChild(node));
    else
        m_tree->takeTopLevelItem(m_tree->indexOfTopLevelItem(node));
    node->setText(0, newName);
    insertNode(newParent, node);
    for (QTreeWidgetItem *item : std::as_const(expanded))
        item->setExpanded(true);
    // The view moved the current row off the node as it went.
    if (current)
        m_tree->setCurrentItem(current, 0, QItemSelectionModel::NoUpdate);
    m_tree->clearSelection();
    for (QTreeWidgetItem *item : selected)
        item->setSelected(true);
    if (oldParent && oldParent != newParent && oldParent->childCount() == 0)
        setFlag(oldParent, false);
    setFlag(newParent, true);
    checkIdle();
}

void FolderTree::refreshFolder(const QString &path)
{
    bool shown = false;
    QTreeWidgetItem *node = nodeOf(path, &shown);
    if (!shown)
        return;
    if (deferWhileRead(node, [this, path] { refreshFolder(path); }))
        return;
    if (!isLevelRead(node)) {
        if (node)
            probe(node, sheafline::withTrailingDelimiter(path));
        else
            readLevel(m_root, nullptr, true, 0);
        return;
    }
    readLevel(node ? sheafline::withTrailingDelimiter(path) : m_root, node, true, 0);
}

bool FolderTree::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_tree && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && m_tree->currentItem() && !m_root.isEmpty())
            emit folderActivated(nodePath(m_root, m_tree->currentItem()));
    }
    return QObject::eventFilter(watched, event);
}
