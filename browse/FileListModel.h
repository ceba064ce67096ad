#pragma once

#include "browse/BrowseRules.h"
#include "browse/FileEntry.h"
#include "browse/FolderScan.h"

#include <QAbstractTableModel>
#include <QCollator>
#include <QList>
#include <QLocale>
#include <QSet>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class FolderRead;
class IconCache;

// The rows of the file list, shared by its three view styles: caption
// ("ファイル名"), size text ("サイズ", right-aligned) and date text ("日付"),
// with the icon of the entry's type.  Rows are replaced by setEntries(),
// fillFromFolder() and readFolder(); changes on disk reach the listed folder's
// rows in place (refreshEntries(), renameEntry(), reconcile()), never through
// a reset, so selection, current row and scroll position stay.  The rows are
// in one order at all times: a listing's is ascending by name, and
// sortByColumn() chooses another.  UI thread; widget-free.  readFolder() and
// the look-ups of changes run on worker threads of their own; readFolder()
// tells of its progress through readProgress() and readFinished().
class FileListModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    // Takes ownership of `icons`; without one the model makes a plain cache.
    explicit FileListModel(QObject *parent = nullptr, IconCache *icons = nullptr);
    ~FileListModel() override;

    // Replaces all rows at once (one model reset: the views redraw once),
    // put in ascending name order as a listing is.
    void setEntries(QList<FileEntry> entries);
    void clear() { setEntries({}); }
    // Fills the rows from the "*.pdf" entries of `folder` (trailing delimiter),
    // in ascending name order for `locale` (BrowseRules::fillCollator()).  A
    // folder that cannot be read gives no rows.  A row's size and date texts
    // are read from the file system when first asked for (shown, sorted by,
    // or taken with entry() or entries()): a fill of many rows then costs one
    // look-up per row shown, not per row.  A row whose file has gone by then
    // keeps empty texts.
    void fillFromFolder(const QString &folder, const QLocale &locale);
    // The window's fill: the same rows in the same order as fillFromFolder(),
    // every text included, read on a worker thread so that the caller never
    // waits on the file system.  The rows go as the read starts; rows come
    // in, each at its place in the fill order, as the folder is read
    // (readProgress()), then their texts; readFinished() once the read is
    // complete.  The call waits up to `quickWaitMs` for the worker, so that
    // a folder that is read at once (a local one) shows complete in one go.
    // A read in hand is cancelled first: nothing it read lands.
    void readFolder(const QString &folder, const QLocale &locale, int quickWaitMs = kQuickWaitMs);
    static constexpr int kQuickWaitMs = 25;
    // True while a readFolder() read is under way.
    bool isReading() const { return m_read != nullptr; }
    // Stops the read under way, if any: its later results never land, the
    // rows stay as they are (put in the present order), and readCancelled()
    // is sent instead of readFinished().
    void cancelRead();
    // Runs `then` now when no read is under way, else once it finishes;
    // dropped when the read is cancelled or replaced.
    void whenRead(std::function<void()> then);

    // The rows, every text read (while a read is under way, texts not read
    // yet are empty).
    const QList<FileEntry> &entries() const;
    const FileEntry &entry(int row) const;
    // The folder the last fill read (trailing delimiter).
    const QString &folder() const { return m_folder; }
    // The full path of a row's entry: the folder followed by its caption.
    QString filePath(int row) const { return m_folder + caption(row); }
    // A row's caption and whether it is a folder, its texts left unread.
    const QString &caption(int row) const { return m_entries.at(row).name; }
    bool isFolder(int row) const { return m_entries.at(row).isDir; }

    // ---- Changes on disk, applied in place ----
    // Each names entries of the listed folder by their bare names.  The calls
    // of one event-loop turn are merged into one look-up on a worker (one
    // batch, applied in one go; calls made while it runs make the next), and
    // changesApplied() follows each applied batch.  While a readFolder() read
    // is under way they wait for its end; a new listing drops them.  A folder
    // that cannot be read keeps its rows.
    //
    // The names looked up again: an entry the listing shows ("*.pdf", a file
    // or a folder so named) is inserted at its place in the present order,
    // or its size and date refreshed in place (and moved when the order asks
    // for it); a name gone or no longer a PDF name loses its row.
    void refreshEntries(const QStringList &names);
    // A rename within the folder, at once: the row keeps its identity (a
    // selected row stays selected) and moves to its place; a row the new
    // name replaced goes.  A new name that is not a PDF name removes the
    // row; an old name not listed is taken as refreshEntries({newName}).
    void renameEntry(const QString &oldName, const QString &newName);
    // The listed folder read again on a worker and only the differences
    // applied (for "rescan this folder").
    void reconcile();
    // True while changes wait for their look-up or are being looked up.
    bool hasPendingChanges() const;

    // ---- Order ----
    // Sorts by `column` (0 name, 1 size, 2 date, BrowseRules::compareEntries()):
    // the column in use again reverses the order, another column sorts
    // ascending.  Selections and other persistent indexes follow their rows.
    // While a read is under way the rows are sorted at its end.
    void sortByColumn(int column);
    int sortColumn() const { return m_sortColumn; }
    Qt::SortOrder sortOrder() const { return m_sortOrder; }

    // The date and time separators of the last fill (the default locale's
    // before any fill).
    BrowseRules::DateSeparators dateSeparators() const
    {
        return m_separators ? *m_separators : BrowseRules::DateSeparators(QLocale());
    }

    // Length in characters of the longest size text of the sizes known so far
    // (those of a fill's rows not looked up yet do not count): the size
    // column is made wide enough for it.
    qsizetype widestSizeTextLength() const;

    // The icons, looked up once per type.
    IconCache *iconCache() const { return m_icons.get(); }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

signals:
    // A readFolder() read: the rows known so far (sent as the read starts,
    // with 0, and for each batch of rows), and its end.
    void readProgress(int rows);
    void readFinished();
    // A read cancelled before its end with no read after it (cancelRead(),
    // setEntries(), fillFromFolder()).
    void readCancelled();
    // The order changed: sortByColumn(), or a new listing (name, ascending).
    void sortChanged(int column, Qt::SortOrder order);
    // A batch of changes was looked up and applied.
    void changesApplied();

private:
    // Reorders the rows by `compare` (negative: first before second), a stable
    // sort; the order sortColumn() tells is not changed.  Selections and other persistent indexes follow their rows.  With
    // `captionsOnly` the comparison looks at the captions alone, and texts not
    // read yet stay unread.  While a read is under way the sort waits for
    // its end (whenRead()), so that it applies to every row.
    void sortRows(const std::function<int(const FileEntry &, const FileEntry &)> &compare,
                  bool captionsOnly = false);
    // Cancels the read under way without touching the rows.
    void dropRead();
    // A new listing: the order back to name ascending, changes not applied yet dropped.
    void startListing();
    void setSortState(int column, Qt::SortOrder order);
    // The present order as a comparison (negative: first before second).
    std::function<int(const FileEntry &, const FileEntry &)> currentOrder() const;
    int compareRows(const FileEntry &a, const FileEntry &b) const;
    // Row of the entry named `name`, -1 when none.
    int findRow(const QString &name) const;
    // Starts the look-up of the changes gathered, when none runs and no read is under way.
    void lookUpChanges();
    void applyChanges(const std::vector<FolderScan::NamedStatus> &found, bool whole);
    void removeRowsAt(std::vector<int> rows);
    void insertEntries(QList<FileEntry> entries);
    // Moves `row` to its place in the present order when it is out of it.
    void placeRow(int row);
    bool inOrderAt(int row) const;
    void addReadRows(const FolderScan::ListedNames &listed);
    void addReadTexts(const std::vector<FolderScan::ListedStatus> &batch);
    // Keeps what a read's look-up found of `row`; its texts are written out when first used.
    void setFound(int row, const sheafline::EntryStatus &status);
    // Tells the views of the texts taken in since the last time.
    void showReadTexts();
    void finishRead();

    // Makes the texts of `row` (of every row) when they are not made yet.
    void readTexts(int row) const;
    void readAllTexts() const;
    // Marks every row's texts as made (m_pending empty).
    void clearPending();

    // Where a row's texts come from while they are not made yet.  A fill
    // looks the entries up only as their rows are first used, and a read
    // keeps what the look-up found and writes the texts out as first used:
    // the rows a read never shows cost it no texts at all.
    enum class Pending : quint8 { None, LookUp, Format };
    struct PendingTexts
    {
        Pending from = Pending::None;
        sheafline::EntryStatus status; // for Pending::Format
    };

    // Texts are filled in on first use, from const accessors too.
    mutable QList<FileEntry> m_entries;
    // Per row (or empty when every row's texts are made).
    mutable std::vector<PendingTexts> m_pending;
    mutable qsizetype m_pendingCount = 0;
    mutable qsizetype m_widestSize = 0;
    // The largest file size a read found whose text is not made yet, -1 for none.
    qint64 m_largestPendingSize = -1;
    QString m_folder;
    std::optional<BrowseRules::DateSeparators> m_separators;
    std::unique_ptr<IconCache> m_icons;

    std::shared_ptr<FolderRead> m_read;
    // The name order of the last listing's locale.
    QCollator m_collator;
    int m_sortColumn = 0;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;

    // Changes gathered for the next look-up, the look-up under way, and the
    // turn's end that starts it.
    QSet<QString> m_changedNames;
    bool m_reconcilePending = false;
    std::shared_ptr<FolderRead> m_lookUp;
    QTimer m_changesDue;
    // The rows of the read by their place in the folder's listing: per row
    // as the rows come, then per place once they are all in.
    std::vector<int> m_listedOfRow;
    std::vector<int> m_rowOfListed;
    // Rows whose texts came in and are not shown yet: the views hear of
    // them at most once per kTextsShownMs (each notice costs them a pass
    // over the rows it spans), and at the read's end.
    int m_textsFirst = -1;
    int m_textsLast = -1;
    QTimer m_textsShown;
    static constexpr int kTextsShownMs = 50;
    std::vector<std::function<void()>> m_whenRead;
};
