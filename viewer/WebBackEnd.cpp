#include "viewer/WebBackEnd.h"

#include <QLibrary>

QString webBackEndModulePath(const QString &programDir)
{
    return programDir + QStringLiteral("/sheafline-web.so");
}

WebBackEndLoad loadWebBackEnd(const QString &path)
{
    QLibrary library(path);
    // The back-end's objects and the engine's threads outlive any handle we
    // could keep; unloading would pull the code from under them.
    library.setLoadHints(QLibrary::ResolveAllSymbolsHint | QLibrary::PreventUnloadHint);
    if (!library.load())
        return {nullptr, library.errorString()};
    using Entry = WebBackEnd *(*)();
    const auto entry = reinterpret_cast<Entry>(library.resolve(SHEAFLINE_WEB_BACKEND_ENTRY));
    if (!entry)
        return {nullptr, library.errorString()};
    if (WebBackEnd *backEnd = entry())
        return {backEnd, QString()};
    return {nullptr, QStringLiteral("%1: no back-end").arg(path)};
}
