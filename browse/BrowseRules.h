#pragma once

#include <vector>

#include "base/PathRules.h"
#include "browse/FileEntry.h"

#include <QCollator>
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QStringList>

// The widget-free rules of folder and file browsing: the size and date texts
// of the list, the orders of the list and the rename target rule.  The
// folder path rules are the program's own (base/PathRules.h).  Pure
// functions; any thread.
namespace BrowseRules {

using sheafline::Delimiter;

// Size in bytes rounded up to whole KiB, as "%dkb" (64-bit: 5 GiB -> 5242880kb).
QString sizeText(qint64 bytes);

// The locale's date and time separators as its short formats use them
// ("/" and ":" when the formats have none).
QString dateSeparator(const QLocale &locale);
QString timeSeparator(const QLocale &locale);

// The separators of one locale, looked up once for a whole fill.
struct DateSeparators
{
    QString date;
    QString time;
    explicit DateSeparators(const QLocale &locale)
        : date(dateSeparator(locale)), time(timeSeparator(locale)) {}
};

// "yyyy/mm/dd hh:nn" from broken-down local time fields.
QString dateText(int year, int month, int day, int hour, int minute, const DateSeparators &seps);

// The collator of the list's name order: the locale's order, case-sensitive,
// digits compared by value as file managers do ("scan2" before "scan10").
QCollator fillCollator(const QLocale &locale);

// Two names in the list's name order: by `collator` (fillCollator()), and
// names it holds equal (one "é" composed, the other not) by their
// characters' codes, so that no two names of a folder tie.
int compareNames(const QString &a, const QString &b, const QCollator &collator);

// Sorts entries in ascending name order (the fill order).  Gives, for each
// place after the sort, the entry's place before it.
std::vector<qsizetype> sortForFill(QList<FileEntry> &entries, const QCollator &collator);

// The list's columns: name, size, date.
enum Column { NameColumn = 0, SizeColumn = 1, DateColumn = 2 };

// Two rows in ascending order of `column`: names by compareNames(), sizes by
// bytes (a folder, which has none, before every file), dates by time; rows
// equal in size or date by name.  Negative when `a` comes first, 0 only for
// the same name.  Sizes and dates are those of the rows' read texts.
int compareEntries(const FileEntry &a, const FileEntry &b, int column, const QCollator &collator);

// True for a name the list shows: one ending in ".pdf", letter case ignored.
bool isPdfName(const QString &name);

// The order of a folder's sub-folders in the tree: by name ignoring letter
// case, names that differ only in case by their characters' codes
// ("folder3" < "Folder14" < "folder14" < "folder25").  The same whatever
// order the file system lists them in.
void sortFolderNames(QStringList &names);

// A name as one line of text: each line-break character in it (a file name
// may hold one) is shown as "↵", so the name keeps to one line and none of
// it is hidden.
QString oneLineName(const QString &name);

// A tree node's folder (base/PathRules.h).
using sheafline::nodePath;

// The rename target rule: the typed text with its extension replaced by
// ".pdf" (report.txt -> report.pdf, a.b.PDF -> a.b.pdf, "" -> ".pdf").  Only
// a "." after the last delimiter starts an extension.
QString renameTarget(const QString &typed);

} // namespace BrowseRules
