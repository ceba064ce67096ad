#pragma once

#include "base/DirectoryReader.h"
#include "browse/BrowseRules.h"
#include "browse/FileEntry.h"

#include <QList>
#include <QLocale>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

// Reading folders for the file list and the folder tree, straight from the
// file system through the directory reader.  Hidden entries are included; "." and
// ".." never are.  A folder that cannot be read reads as empty.  Any thread.
namespace FolderScan {

// The entries of `folder` whose names match "*.pdf" (letter case ignored),
// files and folders alike, in enumeration order, with their size and date
// texts.  Links are followed; a dangling link is listed as itself.  (The file
// list reads names first and texts per row shown: listPdfNames, readTexts.)
QList<FileEntry> listPdfEntries(const QString &folder, const QLocale &locale);

// The same entries with their names and kinds only: the size and date texts
// are left empty for readTexts().  Looks an entry up only when the listing
// cannot tell whether it is a folder (a link, some file systems), so that a
// list can read texts for the rows it shows rather than for every row.
QList<FileEntry> listPdfNames(const QString &folder);

// Reads the size and date texts of an entry of `folder` (trailing delimiter),
// as listPdfEntries() gives them.  False, texts left empty, when it is gone.
bool readTexts(const QString &folder, FileEntry &entry, const BrowseRules::DateSeparators &separators);

// The texts of an entry from one look-up of it: its kind, size and date texts.
void describe(const sheafline::EntryStatus &status, FileEntry &entry, const BrowseRules::DateSeparators &separators);

// A batch of a readPdfEntries() listing as the folder gave it: the names as
// the file system's bytes, so that the reading thread pays for no conversion,
// each with what the listing told of it.
struct ListedNames
{
    struct Entry
    {
        qsizetype offset = 0; // of the name in `bytes`
        qsizetype length = 0; // in bytes
        bool isDir = false;
        // The look-up the listing made where it could not tell the kind
        // (a link, a share that gives no kinds); no look-up follows then.
        std::optional<sheafline::EntryStatus> status;
    };
    QByteArray bytes; // the names, each followed by a null
    std::vector<Entry> entries;

    size_t size() const { return entries.size(); }

    // The batch's rows, names converted and kinds set, texts left empty.
    QList<FileEntry> toEntries() const;
};

// What the look-up of one entry of a readPdfEntries() read found, with the
// entry's place in the listing: the order the name batches gave the entries
// in, counted over every batch.  Without a status the entry was gone.
struct ListedStatus
{
    qsizetype listed = 0;
    std::optional<sheafline::EntryStatus> status;
};

// A read on a worker of the entries listPdfEntries() gives, as the file list
// fills while it reads: the entries go to `names` in batches, each at most
// `batchMs` after the one before (so that a slow share shows its rows as they
// come), an empty batch marking their end.  Then the look-ups of every entry
// the listing did not already look up go to `statuses`, batched the same way
// and at most a few thousand at a time, so that the receiver takes each in
// while the next is made.  Names are converted and texts formatted by the
// receiver, which also sorts.  Either callback returns false to stop the
// read.  False when it was stopped.
bool readPdfEntries(const QString &folder, int batchMs, const std::function<bool(ListedNames batch)> &names,
                    const std::function<bool(std::vector<ListedStatus> batch)> &statuses);

// What one look-up of a named entry of a folder found; no status when the
// entry is gone or is not one the list shows (its name does not match "*.pdf").
struct NamedStatus
{
    QString name;
    std::optional<sheafline::EntryStatus> status;
};

// Looks each of `names` (bare names) up in `folder` (trailing delimiter),
// links followed, as a listing would show them.  False, `out` left empty,
// when the folder itself cannot be read: then nothing can be told of its
// entries.
bool lookUpEntries(const QString &folder, const QStringList &names, std::vector<NamedStatus> &out);

// Every "*.pdf" entry of `folder` with its look-up, as listPdfEntries()
// finds them.  False, `out` left empty, when the folder cannot be read.
bool listPdfStatuses(const QString &folder, std::vector<NamedStatus> &out);

// The names of the sub-folders of `folder` in enumeration order (links to
// folders included, files never).  With `firstOnly` the read stops at the
// first sub-folder found.
QStringList subFolders(const QString &folder, bool firstOnly = false);

// True when `folder` has at least one sub-folder.
inline bool hasSubFolder(const QString &folder) { return !subFolders(folder, true).isEmpty(); }

} // namespace FolderScan
