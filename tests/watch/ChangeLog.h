#pragma once

#include "base/FolderChange.h"
#include "base/NativeFileNameQt.h"
#include "watch/FolderChangeLayer.h"
#include "watch/FolderWatcher.h"

#include <QEvent>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <algorithm>

// Folder changes as the tests build, compare and print them.
namespace changelog {

using sheafline::FolderChange;
using Kind = sheafline::FolderChange::Kind;

inline FolderChange make(Kind kind, const QString &path, bool isFolder = false, const QString &newPath = {})
{
    return FolderChange{kind, sheafline::toNativeFileName(path),
                        newPath.isEmpty() ? sheafline::NativeFileName() : sheafline::toNativeFileName(newPath),
                        isFolder};
}
inline FolderChange created(const QString &path, bool isFolder = false) { return make(Kind::Created, path, isFolder); }
inline FolderChange removed(const QString &path, bool isFolder = false) { return make(Kind::Removed, path, isFolder); }
inline FolderChange renamed(const QString &from, const QString &to, bool isFolder = false)
{
    return make(Kind::Renamed, from, isFolder, to);
}
inline FolderChange changed(const QString &path, bool isFolder = false) { return make(Kind::Changed, path, isFolder); }
inline FolderChange rescan(const QString &path) { return make(Kind::Rescan, path, true); }
inline FolderChange rootGone(const QString &path) { return make(Kind::RootGone, path, true); }

inline QString kindName(Kind kind)
{
    switch (kind) {
    case Kind::Created: return QStringLiteral("Created");
    case Kind::Removed: return QStringLiteral("Removed");
    case Kind::Renamed: return QStringLiteral("Renamed");
    case Kind::Changed: return QStringLiteral("Changed");
    case Kind::Rescan: return QStringLiteral("Rescan");
    case Kind::RootGone: return QStringLiteral("RootGone");
    }
    return QStringLiteral("?");
}

// "Created folder /tmp/x/sub", "Renamed file /a -> /b"
inline QString describe(const FolderChange &c)
{
    QString text = kindName(c.kind) + (c.isFolder ? QStringLiteral(" folder ") : QStringLiteral(" file "))
        + QString::fromStdString(c.path.displayText());
    if (!c.newPath.isEmpty())
        text += QStringLiteral(" -> ") + QString::fromStdString(c.newPath.displayText());
    return text;
}

inline QString describe(const QList<FolderChange> &changes)
{
    QStringList lines;
    for (const FolderChange &c : changes)
        lines << describe(c);
    return lines.join(QLatin1Char('\n'));
}

// What a watcher delivers, or what a layer posts to a receiver of its own.
class Recorder : public QObject
{
public:
    Recorder() = default;
    explicit Recorder(FolderWatcher *watcher)
    {
        QObject::connect(watcher, &FolderWatcher::changed, this,
                         [this](const FolderChange &c) { changes.append(c); });
    }

    bool has(const FolderChange &c) const { return changes.contains(c); }
    bool hasPath(const QString &path) const
    {
        const auto native = sheafline::toNativeFileName(path);
        return std::any_of(changes.cbegin(), changes.cend(),
                           [&](const FolderChange &c) { return c.path == native || c.newPath == native; });
    }
    qsizetype count(const FolderChange &c) const { return changes.count(c); }
    qsizetype countKind(Kind kind) const
    {
        return std::count_if(changes.cbegin(), changes.cend(), [&](const FolderChange &c) { return c.kind == kind; });
    }
    QString dump() const { return describe(changes); }

    QList<FolderChange> changes;

protected:
    // As a receiver registered with a layer directly.
    bool event(QEvent *e) override
    {
        if (e->type() == changeNotifyEventType()) {
            changes.append(static_cast<const ChangeReportEvent *>(e)->change());
            return true;
        }
        return QObject::event(e);
    }
};

} // namespace changelog
