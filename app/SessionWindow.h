#pragma once

#include "app/Session.h"

#include <memory>

class FileListModel;
class FolderWatcher;
class MainWindow;
class ProgramServices;

// One session and the window over it, made in their order over the
// program's services: the watcher of the root folder, the file list's rows,
// the session, the main window.  They go in the reverse order: the window
// first.  main() makes one for the program; a test makes its own.
//
// UI thread.  The services are not owned and must outlive it.
class SessionWindow
{
public:
    SessionWindow(ProgramServices &services, Session::BackEnd backEnd);
    ~SessionWindow();
    SessionWindow(const SessionWindow &) = delete;
    SessionWindow &operator=(const SessionWindow &) = delete;

    Session &session() const { return *m_session; }
    MainWindow &window() const { return *m_window; }
    FolderWatcher &watcher() const { return *m_watcher; }

    // The back-end the command line asks for: the web view for "-b" when
    // the services have one, the built-in view otherwise.
    static Session::BackEnd backEndFor(const QStringList &args, const ProgramServices &services);

private:
    std::unique_ptr<FolderWatcher> m_watcher;
    std::unique_ptr<FileListModel> m_files;
    std::unique_ptr<Session> m_session;
    std::unique_ptr<MainWindow> m_window;
};
