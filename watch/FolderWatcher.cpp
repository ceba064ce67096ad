#include "watch/FolderWatcher.h"

#include "base/NativeFileNameQt.h"
#include "base/PathRules.h"
#include "base/ShellChangeCodes.h"

FolderWatcher::FolderWatcher(FolderChangeLayer &layer, QObject *parent) : QObject(parent), m_watcher(this, &layer)
{
    m_watcher.setOnChange([this](QObject *, qint32 code, QString before, QString, QString after, QString) {
        using K = sheafline::FolderChange::Kind;
        sheafline::FolderChange c;
        c.path = sheafline::toNativeFileName(sheafline::withoutTrailingDelimiters(before));
        switch (code) {
        case ShellChange::Create: c.kind = K::Created; break;
        case ShellChange::Mkdir: c.kind = K::Created; c.isFolder = true; break;
        case ShellChange::Delete: c.kind = K::Removed; break;
        case ShellChange::Rmdir: c.kind = K::Removed; c.isFolder = true; break;
        case ShellChange::RenameItem:
        case ShellChange::RenameFolder:
            c.kind = K::Renamed;
            c.isFolder = code == ShellChange::RenameFolder;
            c.newPath = sheafline::toNativeFileName(after);
            break;
        case ShellChange::UpdateDir: c.kind = K::Rescan; c.isFolder = true; break;
        default: c.kind = K::Changed; break;
        }
        emit changed(c);
    });
}

bool FolderWatcher::watch(const QString &folder)
{
    m_watcher.setDirectory(folder);
    return m_watcher.StartWatch();
}

void FolderWatcher::stop()
{
    m_watcher.StopWatch();
}
