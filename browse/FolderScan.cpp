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

// The texts of an entry from one look-up of it.
void describe(const sheafline::EntryStatus &st, FileEntry &e, const BrowseRules::DateSeparators &seps)
{
    e.isDir = st.isFolder;
    if (!e.isDir)
        e.sizeText = BrowseRules::sizeText(st.size);
    sheafline::LocalTime local;
    if (sheafline::toLocalTime(st.modifiedSecs, local))
        e.dateText = BrowseRules::dateText(local.year, local.month, local.day, local.hour, local.minute, seps);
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

namespace {

// Items gathered for a receiver, sent in batches: each at most `batchMs`
// after the one before, or when it holds `rows`, or at the end.
template <typename Item> class Batches
{
public:
    using Receiver = std::function<bool(QList<Item>)>;
    Batches(const Receiver &to, int batchMs, qsizetype rows = std::numeric_limits<qsizetype>::max())
        : m_to(to), m_batchMs(batchMs), m_rows(rows)
    {
        m_since.start();
    }

    // Adds `item`, sending the batch when it is due; false when told to stop.
    bool add(Item item)
    {
        m_batch.append(std::move(item));
        if (m_batch.size() < m_rows && m_since.elapsed() < m_batchMs)
            return true;
        return send();
    }
    // Sends what is left.
    bool finish() { return m_batch.isEmpty() || send(); }

private:
    bool send()
    {
        m_since.restart();
        return m_to(std::exchange(m_batch, {}));
    }

    const Receiver &m_to;
    const int m_batchMs;
    const qsizetype m_rows;
    QElapsedTimer m_since;
    QList<Item> m_batch;
};

} // namespace

bool readPdfEntries(const QString &folder, const BrowseRules::DateSeparators &separators, int batchMs,
                    const std::function<bool(QList<FileEntry> batch)> &names,
                    const std::function<bool(QList<ListedTexts> batch)> &texts)
{
    // Entries whose kind the listing told: their texts need a look-up of
    // their own, made relative to the open folder (a path walk of one name,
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
        Batches<FileEntry> batches(names, batchMs);
        qsizetype listed = 0;
        const bool listedAll = eachPdfEntry(reader, [&](const DirectoryEntry &d, FileEntry e) {
            if (d.kind == sheafline::EntryKind::Folder || d.kind == sheafline::EntryKind::File) {
                e.isDir = d.kind == sheafline::EntryKind::Folder;
                unlooked.push_back({listed, unlookedBytes.size(), d.length});
                unlookedBytes.append(d.name, d.length + 1);
            } else {
                // The listing cannot tell (a link, a share that gives no
                // kinds): the one look-up gives the kind and the texts.
                sheafline::EntryStatus st;
                if (reader.status(d, Links::Follow, st))
                    describe(st, e, separators);
            }
            ++listed;
            return batches.add(std::move(e));
        });
        if (!listedAll || !batches.finish() || !names({}))
            return false;
    }

    // The look-ups, their texts sent in parts even from a fast disk: the
    // receiver takes one part in while the next is read.
    Batches<ListedTexts> batches(texts, batchMs, kTextRows);
    for (const Unlooked &u : unlooked) {
        ListedTexts t;
        t.listed = u.listed;
        sheafline::EntryStatus st;
        const DirectoryEntry entry{unlookedBytes.constData() + u.offset, u.length, sheafline::EntryKind::Unknown};
        if (reader.status(entry, Links::Follow, st))
            describe(st, t.texts, separators);
        if (!batches.add(std::move(t)))
            return false;
    }
    return batches.finish();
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
