#pragma once

#include "base/FolderChange.h"

#include <QEvent>
#include <QMetaType>
#include <QString>
#include <QtGlobal>

class QObject;

// FolderChange travels in signals and queued calls (base/ has no Qt).
Q_DECLARE_METATYPE(sheafline::FolderChange)

// The platform side of folder watching: registers a folder with the system's
// change notification and posts one ChangeReportEvent per change to a
// receiver object, through the Qt event loop of the receiver's thread.

// The process-wide event type of change reports: the same value for the
// whole life of the process.
int changeNotifyEventType();

// One report, posted to the receiver; the receiver owns nothing beyond the
// event itself.
class ChangeReportEvent : public QEvent
{
public:
    explicit ChangeReportEvent(sheafline::FolderChange change)
        : QEvent(static_cast<QEvent::Type>(changeNotifyEventType())), m_change(std::move(change))
    {
    }

    const sheafline::FolderChange &change() const { return m_change; }

private:
    sheafline::FolderChange m_change;
};

// A change notification service.  Used on one thread only (the UI thread).
//
// What a layer reports, each as one FolderChange naming full paths:
//   Created / Removed   an item made or deleted, or moved into or out of the
//                       watched tree (isFolder tells which it is);
//   Renamed             an item moved within the watched tree, old -> new;
//   Changed             a file's contents or attributes, once per burst of
//                       writes (a later burst is reported again);
//   Rescan              something below the folder changed, but the layer
//                       cannot tell what (events lost, a folder it could not
//                       watch, a poll that could not read the folder);
//   RootGone            the registered folder itself was deleted or moved
//                       away; nothing more is reported for the registration.
class FolderChangeLayer
{
public:
    // Outcome of a registration: id is 0 when it was refused; complete is
    // false when the folder is watched only in part (the system's watch
    // limit was reached part way through the sub-tree).
    struct Registration
    {
        quint32 id = 0;
        bool complete = false;
    };

    virtual ~FolderChangeLayer() = default;

    // Starts reporting the changes under `folder` (its whole sub-tree when
    // `recursive`) as ChangeReportEvents posted to `receiver`.  The receiver
    // is not owned; deleting it drops the reports still queued for it, and
    // the registration should be ended.
    virtual Registration registerFolder(QObject *receiver, const QString &folder, bool recursive) = 0;
    // Ends a registration; unknown or already ended ids are ignored.
    virtual void deregisterFolder(quint32 id) = 0;
};
