#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>

// What a download shows to the user while it runs (a progress dialog with a
// Cancel button in the program; nothing in tests).  A download reports to it
// on the download's own thread: the update job's relay passes it on as
// signals to the UI thread, where the window's dialog shows it.  A download
// run on the UI thread itself with a window shown here lets user input
// through its local event loop.  Owned by whoever runs the download.
class DownloadProgress
{
public:
    virtual ~DownloadProgress() = default;

    // Shows the progress of fetching `fileName`.  `cancel` is to be called
    // when the user cancels; the download then fails.
    virtual void start(const QString &fileName, std::function<void()> cancel) = 0;
    // `total` is -1 while the size is unknown.
    virtual void update(qint64 received, qint64 total) = 0;
    // Hides it again (called once, whatever the outcome).
    virtual void finish() = 0;
};
