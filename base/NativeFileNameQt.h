#pragma once

#include "base/NativeFileName.h"

#include <QFile>
#include <QString>

// The thin adapter between native file names and Qt's paths.  A QString path
// that came from the file system through Qt converts back exactly; a native
// name that is not valid in the system's encoding does not, so the program
// keeps such a name native wherever it goes back to the file system.
namespace sheafline {

inline QString toQString(const NativeFileName &name)
{
#ifdef _WIN32
    return QString::fromStdWString(name.native());
#else
    return QFile::decodeName(QByteArray::fromStdString(name.native()));
#endif
}

inline NativeFileName toNativeFileName(const QString &path)
{
#ifdef _WIN32
    return NativeFileName(path.toStdWString());
#else
    return NativeFileName(QFile::encodeName(path).toStdString());
#endif
}

} // namespace sheafline
