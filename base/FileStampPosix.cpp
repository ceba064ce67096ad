#include "base/FileStamp.h"

#include <QFile>

#include <sys/stat.h>

namespace {

qint64 msOf(const timespec &t)
{
    return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

} // namespace

FileStamp FileStamp::of(const QString &path)
{
    FileStamp stamp;
    struct stat st;
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0)
        return stamp;
    stamp.exists = true;
    stamp.isFolder = S_ISDIR(st.st_mode);
    stamp.size = st.st_size;
    stamp.modifiedMs = msOf(st.st_mtim);
    stamp.changedMs = msOf(st.st_ctim);
    return stamp;
}
