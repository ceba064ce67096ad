#include "browse/FileListModel.h"

#include "browse/BrowseRules.h"
#include "browse/FolderRead.h"
#include "browse/FolderScan.h"
#include "browse/IconCache.h"

#include <QHash>

#include <algorithm>
#include <functional>
#include <numeric>

FileListModel::FileListModel(QObject *parent, IconCache *icons)
    : QAbstractTableModel(parent), m_icons(icons ? icons : new IconCache),
      m_collator(BrowseRules::fillCollator(QLocale()))
{
    m_textsShown.setSingleShot(true);
    m_textsShown.setInterval(kTextsShownMs);
    connect(&m_textsShown, &QTimer::timeout, this, &FileListModel::showReadTexts);
    // The changes of one event-loop turn are looked up together at its end.
    m_changesDue.setSingleShot(true);
    m_changesDue.setInterval(0);
    connect(&m_changesDue, &QTimer::timeout, this, &FileListModel::lookUpChanges);
}

FileListModel::~FileListModel()
{
    // A read stuck on a share is left behind, never waited for.
    if (m_read)
        m_read->cancel();
    if (m_lookUp)
        m_lookUp->cancel();
}

void FileListModel::startListing()
{
    m_changesDue.stop();
    m_changedNames.clear();
    m_reconcilePending = false;
    if (m_lookUp) {
        m_lookUp->cancel();
        m_lookUp.reset();
    }
    setSortState(BrowseRules::NameColumn, Qt::AscendingOrder);
}

void FileListModel::setEntries(QList<FileEntry> entries)
{
    dropRead();
    startListing();
    BrowseRules::sortForFill(entries, m_collator);
    beginResetModel();
    m_entries = std::move(entries);
    clearPending();
    m_widestSize = 0;
    for (const FileEntry &e : std::as_const(m_entries))
        m_widestSize = std::max(m_widestSize, e.sizeText.size());
    endResetModel();
}

void FileListModel::fillFromFolder(const QString &folder, const QLocale &locale)
{
    dropRead();
    startListing();
    m_collator = BrowseRules::fillCollator(locale);
    QList<FileEntry> entries = FolderScan::listPdfNames(folder);
    BrowseRules::sortForFill(entries, m_collator);
    beginResetModel();
    m_entries = std::move(entries);
    m_folder = folder;
    m_separators.emplace(locale);
    clearPending();
    m_pending.assign(m_entries.size(), {Pending::LookUp, {}});
    m_pendingCount = m_entries.size();
    m_widestSize = 0;
    endResetModel();
}

void FileListModel::readFolder(const QString &folder, const QLocale &locale, int quickWaitMs)
{
    if (m_read) {
        m_read->cancel();
        m_read.reset();
        m_whenRead.clear();
    }
    startListing();
    m_collator = BrowseRules::fillCollator(locale);
    beginResetModel();
    m_entries.clear();
    m_folder = folder;
    m_separators.emplace(locale);
    clearPending();
    m_widestSize = 0;
    m_listedOfRow.clear();
    m_rowOfListed.clear();
    m_textsShown.stop();
    m_textsFirst = m_textsLast = -1;
    endResetModel();
    emit readProgress(0);

    // Batches a tenth of a second apart: a slow share's rows show as they
    // come without a model change per row.
    constexpr int kBatchMs = 100;
    m_read = FolderRead::start(this, [folder, this](FolderRead::Feed &feed) {
        FolderScan::readPdfEntries(
            folder, kBatchMs,
            [&](FolderScan::ListedNames batch) {
                return feed.postPart([this, batch = std::move(batch)] { addReadRows(batch); });
            },
            [&](std::vector<FolderScan::ListedStatus> batch) {
                return feed.postPart([this, batch = std::move(batch)] { addReadTexts(batch); });
            });
        feed.post([this] { finishRead(); });
    });
    // Keep the handle: a piece run in the wait may end this read and start another.
    const std::shared_ptr<FolderRead> read = m_read;
    read->waitFinished(quickWaitMs);
}

void FileListModel::dropRead()
{
    if (!m_read)
        return;
    showReadTexts();
    m_read->cancel();
    m_read.reset();
    m_whenRead.clear();
    emit readCancelled();
}

void FileListModel::cancelRead()
{
    if (!m_read)
        return;
    dropRead();
    // The rows came in name order; a sort asked for meanwhile applies to those read.
    if (m_sortColumn != BrowseRules::NameColumn || m_sortOrder != Qt::AscendingOrder)
        sortRows(currentOrder(), m_sortColumn == BrowseRules::NameColumn);
    if (hasPendingChanges())
        m_changesDue.start();
}

void FileListModel::whenRead(std::function<void()> then)
{
    if (m_read)
        m_whenRead.push_back(std::move(then));
    else
        then();
}

void FileListModel::addReadRows(const FolderScan::ListedNames &listed)
{
    if (listed.entries.empty()) {
        // Every row is in: the texts that follow find their rows by their
        // place in the listing.
        m_rowOfListed.assign(m_listedOfRow.size(), -1);
        for (int row = 0; row < int(m_listedOfRow.size()); ++row)
            m_rowOfListed[m_listedOfRow[row]] = row;
        m_listedOfRow.clear();
        return;
    }
    QList<FileEntry> batch = listed.toEntries();
    const QCollator &collator = m_collator;
    const int firstListed = int(m_listedOfRow.size());
    // What the listing's own look-up found of the batch's entry `i`, if it made one.
    const auto takeFound = [&](int row, size_t i) {
        if (const std::optional<sheafline::EntryStatus> &status = listed.entries[i].status)
            setFound(row, *status);
    };
    if (m_entries.isEmpty()) {
        // The whole folder at once (a local one, most often): one sort, one reset.
        const std::vector<qsizetype> order = BrowseRules::sortForFill(batch, collator);
        beginResetModel();
        m_entries = std::move(batch);
        m_listedOfRow.resize(order.size());
        m_pending.assign(order.size(), {});
        for (size_t row = 0; row < order.size(); ++row) {
            m_listedOfRow[row] = firstListed + int(order[row]);
            takeFound(int(row), size_t(order[row]));
        }
        endResetModel();
    } else {
        // Each at its place in the fill order: the rows never move under the user.
        for (qsizetype i = 0; i < batch.size(); ++i) {
            FileEntry &e = batch[i];
            const auto at = std::upper_bound(m_entries.cbegin(), m_entries.cend(), e,
                                             [&](const FileEntry &a, const FileEntry &b) {
                                                 return BrowseRules::compareNames(a.name, b.name, collator) < 0;
                                             });
            const int row = int(at - m_entries.cbegin());
            beginInsertRows({}, row, row);
            m_entries.insert(row, std::move(e));
            m_listedOfRow.insert(m_listedOfRow.begin() + row, firstListed + int(i));
            m_pending.insert(m_pending.begin() + row, PendingTexts{});
            takeFound(row, size_t(i));
            endInsertRows();
        }
    }
    emit readProgress(int(m_entries.size()));
}

void FileListModel::addReadTexts(const std::vector<FolderScan::ListedStatus> &batch)
{
    for (const FolderScan::ListedStatus &t : batch) {
        const int row = t.listed >= 0 && size_t(t.listed) < m_rowOfListed.size() ? m_rowOfListed[t.listed] : -1;
        // An entry gone before its look-up keeps empty texts.
        if (row < 0 || !t.status)
            continue;
        setFound(row, *t.status);
        m_textsFirst = m_textsFirst < 0 ? row : std::min(m_textsFirst, row);
        m_textsLast = std::max(m_textsLast, row);
    }
    if (m_textsFirst >= 0 && !m_textsShown.isActive())
        m_textsShown.start();
}

void FileListModel::setFound(int row, const sheafline::EntryStatus &status)
{
    if (m_pending[row].from == Pending::None)
        ++m_pendingCount;
    m_pending[row] = {Pending::Format, status};
    // The kind shows at once (in the icon); the texts when first used.
    m_entries[row].isDir = status.isFolder;
    if (!status.isFolder)
        m_largestPendingSize = std::max(m_largestPendingSize, status.size);
}

void FileListModel::showReadTexts()
{
    m_textsShown.stop();
    const int first = std::exchange(m_textsFirst, -1), last = std::min(std::exchange(m_textsLast, -1), rowCount() - 1);
    if (first >= 0 && last >= first)
        emit dataChanged(index(first, 0), index(last, 2));
}

void FileListModel::finishRead()
{
    m_read.reset();
    m_rowOfListed.clear();
    showReadTexts();
    // Before the signal: what waited for the whole folder (a sort, a row to
    // select) is part of the fill.
    const std::vector<std::function<void()>> then = std::exchange(m_whenRead, {});
    for (const auto &f : then)
        f();
    // Changes that came during the read are looked up now: the read may
    // have been made before them.
    if (hasPendingChanges())
        m_changesDue.start();
    emit readFinished();
}

void FileListModel::readTexts(int row) const
{
    if (m_pendingCount == 0 || row < 0 || size_t(row) >= m_pending.size())
        return;
    PendingTexts &pending = m_pending[row];
    switch (std::exchange(pending.from, Pending::None)) {
    case Pending::None:
        return;
    case Pending::LookUp:
        FolderScan::readTexts(m_folder, m_entries[row], *m_separators);
        break;
    case Pending::Format:
        FolderScan::describe(pending.status, m_entries[row], *m_separators);
        break;
    }
    --m_pendingCount;
    m_widestSize = std::max(m_widestSize, m_entries[row].sizeText.size());
}

void FileListModel::readAllTexts() const
{
    for (int row = 0; m_pendingCount > 0 && row < m_entries.size(); ++row)
        readTexts(row);
}

void FileListModel::clearPending()
{
    m_pending.clear();
    m_pendingCount = 0;
    m_largestPendingSize = -1;
}

qsizetype FileListModel::widestSizeTextLength() const
{
    // A size found and not yet written out counts as its text would.
    return m_largestPendingSize < 0 ? m_widestSize
                                    : std::max(m_widestSize, BrowseRules::sizeText(m_largestPendingSize).size());
}

const QList<FileEntry> &FileListModel::entries() const
{
    readAllTexts();
    return m_entries;
}

const FileEntry &FileListModel::entry(int row) const
{
    readTexts(row);
    return m_entries.at(row);
}

void FileListModel::sortRows(const std::function<int(const FileEntry &, const FileEntry &)> &compare,
                             bool captionsOnly)
{
    if (m_read) {
        whenRead([this, compare, captionsOnly] { sortRows(compare, captionsOnly); });
        return;
    }
    if (!captionsOnly)
        readAllTexts();
    const int n = static_cast<int>(m_entries.size());
    std::vector<int> order(n);
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return compare(m_entries.at(a), m_entries.at(b)) < 0;
    });

    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    std::vector<int> newRowOf(n);
    QList<FileEntry> sorted;
    sorted.reserve(n);
    std::vector<PendingTexts> pending(m_pendingCount > 0 ? n : 0);
    for (int i = 0; i < n; ++i) {
        newRowOf[order[i]] = i;
        sorted.append(std::move(m_entries[order[i]]));
        if (!pending.empty())
            pending[i] = m_pending[order[i]];
    }
    m_entries = std::move(sorted);
    m_pending = std::move(pending);
    const QModelIndexList before = persistentIndexList();
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex &idx : before)
        after.append(index(newRowOf[idx.row()], idx.column()));
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

int FileListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_entries.size());
}

int FileListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 3;
}

QVariant FileListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_entries.size())
        return {};
    if (role == Qt::DisplayRole && index.column() > 0)
        readTexts(index.row());
    const FileEntry &e = m_entries.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case 0:
            // One line in every view: a name may hold a line break.
            return BrowseRules::oneLineName(e.name);
        case 1:
            return e.sizeText;
        case 2:
            return e.dateText;
        }
        break;
    case Qt::DecorationRole:
        if (index.column() == 0)
            return m_icons->iconFor(e.name, e.isDir);
        break;
    case Qt::TextAlignmentRole:
        if (index.column() == 1)
            return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        break;
    }
    return {};
}

QVariant FileListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return {};
    if (role == Qt::DisplayRole) {
        switch (section) {
        case 0:
            return QStringLiteral("ファイル名");
        case 1:
            return QStringLiteral("サイズ");
        case 2:
            return QStringLiteral("日付");
        }
    } else if (role == Qt::TextAlignmentRole && section == 1) {
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    }
    return {};
}

Qt::ItemFlags FileListModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

// ---- Order ----

void FileListModel::setSortState(int column, Qt::SortOrder order)
{
    if (column == m_sortColumn && order == m_sortOrder)
        return;
    m_sortColumn = column;
    m_sortOrder = order;
    emit sortChanged(column, order);
}

int FileListModel::compareRows(const FileEntry &a, const FileEntry &b) const
{
    const int r = BrowseRules::compareEntries(a, b, m_sortColumn, m_collator);
    return m_sortOrder == Qt::AscendingOrder ? r : -r;
}

std::function<int(const FileEntry &, const FileEntry &)> FileListModel::currentOrder() const
{
    // By value: a sort asked for during a read runs at its end.
    return [collator = m_collator, column = m_sortColumn, ascending = m_sortOrder == Qt::AscendingOrder](
               const FileEntry &a, const FileEntry &b) {
        const int r = BrowseRules::compareEntries(a, b, column, collator);
        return ascending ? r : -r;
    };
}

void FileListModel::sortByColumn(int column)
{
    if (column < BrowseRules::NameColumn || column > BrowseRules::DateColumn)
        return;
    const Qt::SortOrder order = column == m_sortColumn && m_sortOrder == Qt::AscendingOrder ? Qt::DescendingOrder
                                                                                             : Qt::AscendingOrder;
    setSortState(column, order);
    sortRows(currentOrder(), column == BrowseRules::NameColumn);
}

int FileListModel::findRow(const QString &name) const
{
    const auto begin = m_entries.cbegin(), end = m_entries.cend();
    if (m_sortColumn == BrowseRules::NameColumn) {
        // The rows are in name order: the names the collator holds equal to
        // `name` are side by side, and one of them may be it.
        const bool ascending = m_sortOrder == Qt::AscendingOrder;
        auto it = std::lower_bound(begin, end, name, [&](const FileEntry &e, const QString &n) {
            const int r = m_collator.compare(e.name, n);
            return ascending ? r < 0 : r > 0;
        });
        for (; it != end && m_collator.compare(it->name, name) == 0; ++it) {
            if (it->name == name)
                return int(it - begin);
        }
        return -1;
    }
    const auto it = std::find_if(begin, end, [&](const FileEntry &e) { return e.name == name; });
    return it == end ? -1 : int(it - begin);
}

bool FileListModel::inOrderAt(int row) const
{
    const int n = int(m_entries.size());
    return (row == 0 || compareRows(m_entries.at(row - 1), m_entries.at(row)) < 0)
        && (row == n - 1 || compareRows(m_entries.at(row), m_entries.at(row + 1)) < 0);
}

void FileListModel::placeRow(int row)
{
    if (inOrderAt(row))
        return;
    // Its place among the other rows, which are in order.
    const FileEntry &e = m_entries.at(row);
    int lo = 0, hi = int(m_entries.size()) - 1;
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        if (compareRows(m_entries.at(mid < row ? mid : mid + 1), e) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    const int to = lo;
    if (to == row)
        return;
    beginMoveRows({}, row, row, {}, to > row ? to + 1 : to);
    m_entries.move(row, to);
    if (!m_pending.empty()) {
        if (to > row)
            std::rotate(m_pending.begin() + row, m_pending.begin() + row + 1, m_pending.begin() + to + 1);
        else
            std::rotate(m_pending.begin() + to, m_pending.begin() + row, m_pending.begin() + row + 1);
    }
    endMoveRows();
}

// ---- Changes on disk ----

void FileListModel::refreshEntries(const QStringList &names)
{
    for (const QString &name : names)
        m_changedNames.insert(name);
    if (!names.isEmpty() && !m_changesDue.isActive())
        m_changesDue.start();
}

void FileListModel::reconcile()
{
    m_reconcilePending = true;
    if (!m_changesDue.isActive())
        m_changesDue.start();
}

bool FileListModel::hasPendingChanges() const
{
    return !m_changedNames.isEmpty() || m_reconcilePending || m_lookUp;
}

void FileListModel::renameEntry(const QString &oldName, const QString &newName)
{
    if (oldName == newName) {
        refreshEntries({newName});
        return;
    }
    // A read under way lists the folder as it finds it: both names are
    // looked up after it.
    if (m_read) {
        refreshEntries({oldName, newName});
        return;
    }
    // A look-up under way or waiting may still tell of either name as it was
    // before the rename: both are looked up again after it.
    if (m_lookUp || m_reconcilePending || m_changedNames.contains(oldName) || m_changedNames.contains(newName))
        refreshEntries({oldName, newName});
    int row = findRow(oldName);
    if (row < 0) {
        refreshEntries({newName});
        return;
    }
    if (!BrowseRules::isPdfName(newName)) {
        removeRowsAt({row});
        return;
    }
    // A file the rename replaced goes.
    const int replaced = findRow(newName);
    if (replaced >= 0) {
        removeRowsAt({replaced});
        if (replaced < row)
            --row;
    }
    m_entries[row].name = newName;
    emit dataChanged(index(row, 0), index(row, 0));
    placeRow(row);
}

void FileListModel::lookUpChanges()
{
    // A read's end or a look-up's landing starts the next one.
    if (m_read || m_lookUp || (m_changedNames.isEmpty() && !m_reconcilePending))
        return;
    const bool whole = std::exchange(m_reconcilePending, false);
    // The whole folder's listing tells of every name.
    const QStringList names = whole ? QStringList() : QStringList(m_changedNames.cbegin(), m_changedNames.cend());
    m_changedNames.clear();
    m_lookUp = FolderRead::start(this, [this, folder = m_folder, names, whole](FolderRead::Feed &feed) {
        std::vector<FolderScan::NamedStatus> found;
        const bool readable =
            whole ? FolderScan::listPdfStatuses(folder, found) : FolderScan::lookUpEntries(folder, names, found);
        feed.post([this, readable, whole, found = std::move(found)] {
            m_lookUp.reset();
            // A folder that cannot be read (gone, a share away) keeps its rows.
            if (readable)
                applyChanges(found, whole);
            emit changesApplied();
            if (hasPendingChanges())
                m_changesDue.start();
        });
    });
}

void FileListModel::applyChanges(const std::vector<FolderScan::NamedStatus> &found, bool whole)
{
    const int n = int(m_entries.size());
    // Rows by name: a hash where many are looked for, else a search.
    QHash<QString, int> rowOfName;
    const bool hashed = whole || found.size() > 16;
    if (hashed) {
        rowOfName.reserve(n);
        for (int row = 0; row < n; ++row)
            rowOfName.insert(m_entries.at(row).name, row);
    }
    const auto rowOf = [&](const QString &name) { return hashed ? rowOfName.value(name, -1) : findRow(name); };

    std::vector<int> gone;
    std::vector<int> moved; // rows whose place in the order may have changed
    std::vector<char> listed(whole ? n : 0, 0);
    QList<FileEntry> added;
    const BrowseRules::DateSeparators &seps = m_separators ? *m_separators : BrowseRules::DateSeparators(QLocale());
    for (const FolderScan::NamedStatus &f : found) {
        const int row = rowOf(f.name);
        if (!f.status) {
            if (row >= 0)
                gone.push_back(row);
            continue;
        }
        FileEntry e;
        if (row < 0) {
            e.name = f.name;
            FolderScan::describe(*f.status, e, seps);
            m_widestSize = std::max(m_widestSize, e.sizeText.size());
            added.append(std::move(e));
            continue;
        }
        if (whole)
            listed[row] = 1;
        if (!m_pending.empty() && m_pending[row].from != Pending::None) {
            // Texts never shown yet stay unmade: they come from this look-up when first used.
            m_pending[row] = {Pending::Format, *f.status};
            m_entries[row].isDir = f.status->isFolder;
            continue;
        }
        FileEntry &cur = m_entries[row];
        e.name = cur.name;
        FolderScan::describe(*f.status, e, seps);
        if (e.sizeText == cur.sizeText && e.dateText == cur.dateText && e.isDir == cur.isDir && e.size == cur.size
            && e.modifiedSecs == cur.modifiedSecs)
            continue;
        if (BrowseRules::compareEntries(e, cur, m_sortColumn, m_collator) != 0)
            moved.push_back(row);
        cur = std::move(e);
        m_widestSize = std::max(m_widestSize, cur.sizeText.size());
        emit dataChanged(index(row, 0), index(row, 2));
    }
    if (whole) {
        for (int row = 0; row < n; ++row) {
            if (!listed[row])
                gone.push_back(row);
        }
    }

    if (!gone.empty()) {
        std::sort(gone.begin(), gone.end());
        gone.erase(std::unique(gone.begin(), gone.end()), gone.end());
        for (int &row : moved)
            row -= int(std::lower_bound(gone.cbegin(), gone.cend(), row) - gone.cbegin());
        removeRowsAt(gone);
    }
    if (moved.size() == 1) {
        placeRow(moved.front());
    } else if (!moved.empty()) {
        if (std::any_of(moved.cbegin(), moved.cend(), [this](int row) { return !inOrderAt(row); }))
            sortRows(currentOrder(), m_sortColumn == BrowseRules::NameColumn);
    }
    insertEntries(std::move(added));
}

void FileListModel::removeRowsAt(std::vector<int> rows)
{
    std::sort(rows.begin(), rows.end(), std::greater<>());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    // Each run of neighbouring rows at once, from the last: the rows before
    // a run keep their numbers.
    for (size_t i = 0; i < rows.size();) {
        const int last = rows[i];
        int first = last;
        for (++i; i < rows.size() && rows[i] == first - 1; ++i)
            first = rows[i];
        beginRemoveRows({}, first, last);
        m_entries.remove(first, last - first + 1);
        if (!m_pending.empty()) {
            for (int row = first; row <= last; ++row) {
                if (m_pending[row].from != Pending::None)
                    --m_pendingCount;
            }
            m_pending.erase(m_pending.begin() + first, m_pending.begin() + last + 1);
        }
        endRemoveRows();
    }
}

void FileListModel::insertEntries(QList<FileEntry> entries)
{
    if (entries.isEmpty())
        return;
    const auto less = [this](const FileEntry &a, const FileEntry &b) { return compareRows(a, b) < 0; };
    std::sort(entries.begin(), entries.end(), less);
    std::vector<int> at(size_t(entries.size()));
    for (qsizetype i = 0; i < entries.size(); ++i)
        at[i] = int(std::upper_bound(m_entries.cbegin(), m_entries.cend(), entries.at(i), less) - m_entries.cbegin());
    // Entries that go between the same two rows go in at once (a burst of
    // new files most often makes one such run), from the last run back.
    for (qsizetype end = entries.size(); end > 0;) {
        qsizetype begin = end - 1;
        while (begin > 0 && at[begin - 1] == at[end - 1])
            --begin;
        const int row = at[begin];
        const int count = int(end - begin);
        beginInsertRows({}, row, row + count - 1);
        m_entries.insert(row, count, FileEntry{});
        for (int k = 0; k < count; ++k)
            m_entries[row + k] = std::move(entries[begin + k]);
        if (!m_pending.empty())
            m_pending.insert(m_pending.begin() + row, size_t(count), PendingTexts{});
        endInsertRows();
        end = begin;
    }
}
