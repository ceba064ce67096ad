#pragma once

#include <QString>
#include <QtGlobal>

// What one look-up of a file tells of it: whether something is there, a
// folder or not, its size and its times.  A document open looks its file up
// once and hands this down (to the file watch, the render service's cache
// keys), instead of each layer looking again.  Links are followed.  The
// platform's own call lives in the layer beside this header
// (FileStampPosix.cpp).  A value; any thread.
struct FileStamp
{
    bool exists = false;
    bool isFolder = false;
    qint64 size = 0;
    qint64 modifiedMs = 0; // last write, ms since 1970-01-01 UTC; 0 when missing
    qint64 changedMs = 0;  // last change of the entry itself (a rename in place, say)

    // One look-up of `path`; a missing (or unreachable) file gives the empty stamp.
    static FileStamp of(const QString &path);

    bool isFile() const { return exists && !isFolder; }
    bool operator==(const FileStamp &) const = default;
};
