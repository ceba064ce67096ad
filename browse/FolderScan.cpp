#include "browse/FolderScan.h"

#include "base/DirectoryReader.h"
#include "browse/BrowseRules.h"

#include <QElapsedTimer>

#include <limits>
#include <vector>

using sheafline::DirectoryEntry;
using sheafline::DirectoryReader;
using sheafline::Links;

namespace FolderScan {

namespace {

constexpr qsizetype kTextRows = 2048;

bool endsWithPdf(const char *name, qsizetype len)
{
    if (len < 4)
        return false;
    const char *ext = name + len - 4;
    return ext[0] == '.' && (ext[1] | 0x20) == 'p' && (ext[2] | 0x20) == 'd' && (ext[3] | 0x20) == 'f';
}

// Hands each "*.pdf" entry of `reader` to `take` with an entry of its name;
// false (at once) when `take` says to stop.
template <typename Take> bool eachPdfEntry(DirectoryReader &reader, Take take)
{
    DirectoryEntry d;
    while (reader.next(d)) {
        // Names are bytes in the file system's encoding: test the suffix on the
        // bytes first, so the other entries cost no conversion.
        if (!endsWithPdf(d.name, d.length))
            continue;
        FileEntry e;
        e.name = DirectoryReader::nameOf(d);
        if (!take(d, std::move(e)))
            return false;
    }
    return true;
}

} // namespace

void describe(const sheafline::EntryStatus &st, FileEntry &e, const BrowseRules::DateSeparators &seps)
{
    e.isDir = st.isFolder;
    if (!e.isDir)
        e.sizeText = BrowseRules::sizeText(st.size);
    sheafline::LocalTime local;
    if (sheafline::toLocalTime(st.modifiedSecs, local))
        e.dateText = BrowseRules::dateText(local.year, local.month, local.day, local.hour, local.minute, seps);
}

QList<FileEntry> listPdfNames(const QString &folder)
{
    QList<FileEntry> entries;
    DirectoryReader reader(folder);
    eachPdfEntry(reader, [&](const DirectoryEntry &d, FileEntry e) {
        e.isDir = reader.isFolder(d, Links::Follow);
        entries.append(std::move(e));
        return true;
    });
    return entries;
}

bool readTexts(const QString &folder, FileEntry &entry, const BrowseRules::DateSeparators &separators)
{
    sheafline::EntryStatus st;
    if (!DirectoryReader::status(folder + entry.name, Links::Follow, st))
        return false;
    describe(st, entry, separators);
    return true;
}

QList<FileEntry> listPdfEntries(const QString &folder, const QLocale &locale)
{
    const BrowseRules::DateSeparators separators(locale);
    QList<FileEntry> entries;
    for (FileEntry &e : listPdfNames(folder)) {
        // An entry gone between reading the folder and its look-up is left out.
        if (readTexts(folder, e, separators))
            entries.append(std::move(e));
    }
    return entries;
}

QList<FileEntry> ListedNames::toEntries() const
{
    QList<FileEntry> rows;
    rows.reserve(qsizetype(entries.size()));
    for (const Entry &listed : entries) {
        FileEntry e;
        e.name = DirectoryReader::nameOf({bytes.constData() + listed.offset, listed.length});
        e.isDir = listed.isDir;
        rows.append(std::move(e));
    }
    return rows;
}

bool readPdfEntries(const QString &folder, int batchMs, const std::function<bool(ListedNames batch)> &names,
                    const std::function<bool(std::vector<ListedStatus> batch)> &statuses)
{
    // Entries whose kind the listing told: their look-ups follow the
    // listing, made relative to the open folder (a path walk of one name,
    // not of the whole path).  Their names' bytes are kept in one block.
    struct Unlooked
    {
        qsizetype listed;
        qsizetype offset;
        qsizetype length;
    };
    std::vector<Unlooked> unlooked;
    QByteArray unlookedBytes;
    DirectoryReader reader(folder);
    {
        ListedNames batch;
        QElapsedTimer since;
        since.start();
        const auto send = [&] {
            since.restart();
            return names(std::exchange(batch, {}));
        };
        qsizetype listed = 0;
        DirectoryEntry d;
        while (reader.next(d)) {
            if (!endsWithPdf(d.name, d.length))
                continue;
            ListedNames::Entry e;
            e.offset = batch.bytes.size();
            e.length = d.length;
            batch.bytes.append(d.name, d.length + 1);
            if (d.kind == sheafline::EntryKind::Folder || d.kind == sheafline::EntryKind::File) {
                e.isDir = d.kind == sheafline::EntryKind::Folder;
                unlooked.push_back({listed, unlookedBytes.size(), d.length});
                unlookedBytes.append(d.name, d.length + 1);
            } else {
                // The listing cannot tell: the one look-up gives the kind and the texts.
                sheafline::EntryStatus st;
                if (reader.status(d, Links::Follow, st)) {
                    e.isDir = st.isFolder;
                    e.status = st;
                }
            }
            batch.entries.push_back(std::move(e));
            ++listed;
            if (since.elapsed() >= batchMs && !send())
                return false;
        }
        if ((!batch.entries.empty() && !send()) || !names({}))
            return false;
    }

    // The look-ups, sent in parts even from a fast disk: the receiver takes
    // one part in while the next is made.
    std::vector<ListedStatus> batch;
    QElapsedTimer since;
    since.start();
    for (const Unlooked &u : unlooked) {
        ListedStatus t;
        t.listed = u.listed;
        sheafline::EntryStatus st;
        const DirectoryEntry entry{unlookedBytes.constData() + u.offset, u.length, sheafline::EntryKind::Unknown};
        if (reader.status(entry, Links::Follow, st))
            t.status = st;
        batch.push_back(t);
        if ((qsizetype(batch.size()) >= kTextRows || since.elapsed() >= batchMs)) {
            since.restart();
            if (!statuses(std::exchange(batch, {})))
                return false;
        }
    }
    return batch.empty() || statuses(std::move(batch));
}

QStringList subFolders(const QString &folder, bool firstOnly)
{
    QStringList names;
    DirectoryReader reader(folder);
    DirectoryEntry d;
    while (reader.next(d)) {
        // A link to a folder is a folder; a loop fails the look-up and is skipped.
        if (!reader.isFolder(d, Links::Follow))
            continue;
        names.append(DirectoryReader::nameOf(d));
        if (firstOnly)
            break;
    }
    return names;
}

} // namespace FolderScan
