#include "browse/FileListModel.h"

#include "browse/BrowseRules.h"
#include "browse/FolderRead.h"
#include "browse/FolderScan.h"
#include "browse/IconCache.h"

#include <algorithm>
#include <numeric>

FileListModel::FileListModel(QObject *parent, IconCache *icons)
    : QAbstractTableModel(parent), m_icons(icons ? icons : new IconCache)
{
    m_textsShown.setSingleShot(true);
    m_textsShown.setInterval(kTextsShownMs);
    connect(&m_textsShown, &QTimer::timeout, this, &FileListModel::showReadTexts);
}

FileListModel::~FileListModel()
{
    // A read stuck on a share is left behind, never waited for.
    if (m_read)
        m_read->cancel();
}

void FileListModel::setEntries(QList<FileEntry> entries)
{
    cancelRead();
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
    cancelRead();
    QList<FileEntry> entries = FolderScan::listPdfNames(folder);
    BrowseRules::sortForFill(entries, BrowseRules::fillCollator(locale));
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
    beginResetModel();
    m_entries.clear();
    m_folder = folder;
    m_separators.emplace(locale);
    m_fillCollator.emplace(BrowseRules::fillCollator(locale));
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

void FileListModel::cancelRead()
{
    if (!m_read)
        return;
    showReadTexts();
    m_read->cancel();
    m_read.reset();
    m_whenRead.clear();
    emit readCancelled();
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
    const QCollator &collator = *m_fillCollator;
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
                                                 return collator.compare(a.name, b.name) < 0;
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
