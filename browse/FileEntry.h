#pragma once

#include <QString>
#include <QtGlobal>

// One row of the file list: the texts the user sees, whether the entry is a
// folder (a folder named like a PDF file), and the size and time the texts
// were made from: the list sorts by those, never by the texts ("2kb" comes
// before "10kb").
struct FileEntry
{
    QString name;     // caption: the entry's name, no path
    QString sizeText; // "%dkb", empty for a folder
    QString dateText; // last-write time, "yyyy/mm/dd hh:nn" with the locale's separators
    bool isDir = false;
    qint64 size = -1;         // bytes; -1 for a folder or while the texts are not read
    qint64 modifiedSecs = 0;  // last-write time, seconds since 1970-01-01 UTC
};
// Rows move as blocks of bytes when the list inserts or removes some.
Q_DECLARE_TYPEINFO(FileEntry, Q_RELOCATABLE_TYPE);
