#pragma once

#include "base/FileStamp.h"

#include <QObject>
#include <QString>

#include <optional>

class QThread;

// Follows the file of the shown document on disk and says when a new
// version of it has settled: changed() comes once the file (or its folder
// entry: a file replaced by a rename, or deleted and made again) has rested
// `settleMs` after its last change, and only when it differs from the
// version last taken (size, write time or change time, or its existence).
// A changed file that does not yet end like a whole PDF gets a few more rests
// before changed() tells of it as it is.  Changes of other files in the
// folder only start the wait; they never hold the shown file's change back.
//
// Every look at the file system (adding and removing the watch, the looks
// at the file after a change) runs on a thread of its own for each file
// followed, never on the caller's: a share that stopped answering holds up
// that thread only.  A thread stuck there is left to end by itself once
// the share answers; what it finds then is dropped.
//
// UI thread (the caller's side).  Owned by its QObject parent.
class ShownFileWatch : public QObject
{
    Q_OBJECT
public:
    explicit ShownFileWatch(QObject *parent = nullptr, int settleMs = 300);
    ~ShownFileWatch() override;

    // Follows `path` from now on, as it is now (empty: nothing); the file
    // is looked up on the watch's thread.
    void watch(const QString &path);
    // The same with the file as the caller just looked it up.
    void watch(const QString &path, const FileStamp &stamp);
    QString path() const { return m_path; }

    // Number of watch threads of the process still running, stuck ones
    // included.  Any thread.
    static int threadsRunning();

signals:
    // The file at path() is another version now (or gone); it is taken as
    // the version last seen.
    void changed(const QString &path);

private:
    class Follower;
    void follow(const QString &path, std::optional<FileStamp> stamp);
    void stopFollowing();

    int m_settleMs;
    QString m_path;
    QThread *m_thread = nullptr;   // the current follower's
    Follower *m_follower = nullptr; // lives on m_thread
    quint64 m_generation = 0;
};
