#include "browse/FolderScan.h"

#include "base/DirectoryReader.h"
#include "browse/BrowseRules.h"

#include <QElapsedTimer>

#include <limits>
#include <utility>
#include <vector>

using sheafline::DirectoryEntry;
using sheafline::DirectoryReader;
using sheafline::Links;

namespace FolderScan {

namespace {

constexpr size_t kTextRows = 2048;

bool endsWithPdf(const char *name, qsizetype len)
{
    if (len < 4)
        return false;
    const char *ext = name + len - 4;
    return ext[0] == '.' && (ext[1] | 0x20) == 'p' && (ext[2] | 0x20) == 'd' && (ext[3] | 0x20) == 'f';
}

// Hands each "*.pdf" entry of `reader` to `take`; false (at once) when
// `take` says to stop.  Names are bytes in the file system's encoding: the
// suffix is tested on the bytes, so the other entries cost no conversion.
template <typename Take> bool eachPdfEntry(DirectoryReader &reader, Take take)
{
    DirectoryEntry d;
    while (reader.next(d)) {
        if (endsWithPdf(d.name, d.length) && !take(d))
            return false;
    }
    return true;
}

// Items gathered for a receiver in batches: each sent at most `batchMs`
// after the one before, or when it holds `rows` items, or at the end.
template <typename Batch> class Batches
{
public:
    using Receiver = std::function<bool(Batch)>;
    Batches(const Receiver &to, int batchMs, size_t rows = std::numeric_limits<size_t>::max())
        : m_to(to), m_batchMs(batchMs), m_rows(rows)
    {
        m_since.start();
    }

    // The batch to add to; added() after each item.
    Batch &current() { return m_batch; }
    // Sends the batch when it is due; false when told to stop.
    bool added() { return (m_batch.size() < m_rows && m_since.elapsed() < m_batchMs) || send(); }
    // Sends what is left.
    bool finish() { return m_batch.size() == 0 || send(); }

private:
    bool send()
    {
        m_since.restart();
        return m_to(std::exchange(m_batch, {}));
    }

    const Receiver &m_to;
    const int m_batchMs;
    const size_t m_rows;
    QElapsedTimer m_since;
    Batch m_batch;
};

} // namespace

void describe(const sheafline::EntryStatus &st, FileEntry &e, const BrowseRules::DateSeparators &seps)
{
    e.isDir = st.isFolder;
    e.size = st.isFolder ? -1 : st.size;
    e.modifiedSecs = st.modifiedSecs;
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
    eachPdfEntry(reader, [&](const DirectoryEntry &d) {
        FileEntry e;
        e.name = DirectoryReader::nameOf(d);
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
        Batches<ListedNames> batches(names, batchMs);
        qsizetype listed = 0;
        const bool listedAll = eachPdfEntry(reader, [&](const DirectoryEntry &d) {
            ListedNames &batch = batches.current();
            ListedNames::Entry e;
            e.offset = batch.bytes.size();
            e.length = d.length;
            batch.bytes.append(d.name, d.length + 1);
            if (d.kind == sheafline::EntryKind::Folder || d.kind == sheafline::EntryKind::File) {
                e.isDir = d.kind == sheafline::EntryKind::Folder;
                unlooked.push_back({listed, unlookedBytes.size(), d.length});
                unlookedBytes.append(d.name, d.length + 1);
            } else {
                // The listing cannot tell (a link, a share that gives no
                // kinds): the one look-up gives the kind and the texts.
                sheafline::EntryStatus st;
                if (reader.status(d, Links::Follow, st)) {
                    e.isDir = st.isFolder;
                    e.status = st;
                }
            }
            batch.entries.push_back(e);
            ++listed;
            return batches.added();
        });
        if (!listedAll || !batches.finish() || !names({}))
            return false;
    }

    // The look-ups, sent in parts even from a fast disk: the receiver takes
    // one part in while the next is made.
    Batches<std::vector<ListedStatus>> batches(statuses, batchMs, kTextRows);
    for (const Unlooked &u : unlooked) {
        ListedStatus t;
        t.listed = u.listed;
        sheafline::EntryStatus st;
        const DirectoryEntry entry{unlookedBytes.constData() + u.offset, u.length, sheafline::EntryKind::Unknown};
        if (reader.status(entry, Links::Follow, st))
            t.status = st;
        batches.current().push_back(t);
        if (!batches.added())
            return false;
    }
    return batches.finish();
}

static bool isReadableFolder(const QString &folder)
{
    sheafline::EntryStatus st;
    return DirectoryReader::status(folder, Links::Follow, st) && st.isFolder;
}

bool lookUpEntries(const QString &folder, const QStringList &names, std::vector<NamedStatus> &out)
{
    out.clear();
    if (!isReadableFolder(folder))
        return false;
    out.reserve(size_t(names.size()));
    for (const QString &name : names) {
        NamedStatus found{name, {}};
        sheafline::EntryStatus st;
        if (BrowseRules::isPdfName(name) && !name.contains(BrowseRules::Delimiter)
            && DirectoryReader::status(folder + name, Links::Follow, st))
            found.status = st;
        out.push_back(std::move(found));
    }
    return true;
}

bool listPdfStatuses(const QString &folder, std::vector<NamedStatus> &out)
{
    out.clear();
    DirectoryReader reader(folder);
    if (!reader.isOpen())
        return false;
    eachPdfEntry(reader, [&](const DirectoryEntry &d) {
        // An entry gone between the listing and its look-up is left out.
        sheafline::EntryStatus st;
        if (reader.status(d, Links::Follow, st))
            out.push_back({DirectoryReader::nameOf(d), st});
        return true;
    });
    return true;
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
