#pragma once

#include "base/FileStamp.h"

#include <QString>

#include <functional>
#include <memory>

class QObject;

// One look-up of a file on a thread of its own, its answer handed to the
// thread of a receiving object.
//
// The thread is detached: nothing ever joins it, so a look-up stuck in the
// kernel (a share that stopped answering) holds up neither the receiver nor
// the program's exit.  The answer runs once, on the receiver's thread: from
// waitAnswered() when it comes within the wait, otherwise from the event
// loop; never after cancel(), once the handle is gone, or once the
// receiver is gone.
//
// Widget-free.  start(), waitAnswered(), cancel() and the handle belong to
// the receiver's thread; `lookUp` runs on the look-up's own thread.
class FileLookUp
{
public:
    using LookUp = std::function<FileStamp(const QString &path)>;
    using Answer = std::function<void(const FileStamp &stamp)>;

    // Number of look-ups under way in the process, stuck ones included.  Any thread.
    static int running();

    // Starts looking `path` up (with FileStamp::of when `lookUp` is empty).
    static std::unique_ptr<FileLookUp> start(QObject *receiver, const QString &path, Answer answer,
                                             LookUp lookUp = {});
    // Cancels.
    ~FileLookUp();

    // Waits up to `ms` for the answer, counted from the start of the
    // look-up's thread (a busy machine may give a new thread its turn
    // late), and runs it here and now when it comes.  True once the answer
    // has run.
    bool waitAnswered(int ms);
    bool isAnswered() const;
    // The answer never runs.  Does not wait.
    void cancel();

    struct State;

private:
    explicit FileLookUp(std::shared_ptr<State> state) : m_state(std::move(state)) {}
    std::shared_ptr<State> m_state;
};
