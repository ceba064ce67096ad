#pragma once

#include "watch/FolderChangeLayer.h"

#include <QObject>
#include <QString>

#include <optional>

// Watches one folder and its whole sub-tree through a change layer and hands
// each change on as a FolderChange, in the order the layer reported them.
//
// A change equal to the one delivered just before it is dropped (a layer may
// see one item twice: by its own event and by the walk of a new folder).
// Changed is never dropped, since the layer already sends one per burst of
// writes and a later burst is news; nor is Rescan.  The memory of the last
// delivered change outlives stop() and the next watch().
//
// Owned by its QObject parent; the layer is not owned and must outlive the
// watcher.  Lives on the UI thread: changes arrive through the event loop,
// one changed() signal each; a slot connected to changed() may call stop()
// and watch() of the same watcher, and what the layer had queued for the
// earlier watch is then dropped.  An exception thrown from such a slot
// leaves the watcher usable.
class FolderWatcher : public QObject
{
    Q_OBJECT
public:
    explicit FolderWatcher(FolderChangeLayer &layer, QObject *parent = nullptr);
    // Stops watching before the watcher goes.
    ~FolderWatcher() override;

    // Ends any earlier watch, then watches `folder` and its whole sub-tree.
    // True when all of it is watched; false when the folder cannot be
    // watched (missing, not a folder, empty), or when the system's watch
    // limit left part of the sub-tree unwatched (what is watched keeps
    // reporting: see isWatching()).
    bool watch(const QString &folder);
    // Ends watching; safe at any time, also from a slot connected to
    // changed().
    void stop();
    // True while the layer holds a registration for the watcher.
    bool isWatching() const { return m_id != 0; }
    // The folder as given to the last watch() (kept after stop()).
    QString folder() const { return m_folder; }

    // Watches through another layer from now on (not owned); stops first.
    void setLayer(FolderChangeLayer &layer);

signals:
    // One per change, in order, on the watcher's thread.
    void changed(const sheafline::FolderChange &change);

private:
    class Receiver;
    friend class Receiver;
    void deliver(const sheafline::FolderChange &change);
    void releaseReceiver();

    FolderChangeLayer *m_layer;
    QString m_folder;
    quint32 m_id = 0;
    Receiver *m_receiver = nullptr;
    std::optional<sheafline::FolderChange> m_last;
    int m_delivering = 0;
};
