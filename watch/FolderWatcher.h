#pragma once

// Stand-in until the typed watcher lands (replaced by its merge).
// moc does not read C++20's comparison headers: it sees the name only.
#ifndef Q_MOC_RUN
#include "base/FolderChange.h"
#endif
namespace sheafline {
struct FolderChange;
}
#include "watch/plFolderWatcher.h"

#include <QMetaType>
#include <QObject>

Q_DECLARE_METATYPE(sheafline::FolderChange)

class FolderWatcher : public QObject
{
    Q_OBJECT
public:
    explicit FolderWatcher(FolderChangeLayer &layer, QObject *parent = nullptr);
    bool watch(const QString &folder);
    void stop();
    bool isWatching() const { return m_watcher.isWatching(); }
    QString folder() const { return m_watcher.Directory(); }
signals:
    void changed(const sheafline::FolderChange &change);

private:
    TplFolderWatcher m_watcher;
};
