#include "app/SessionWindow.h"

#include "app/CommandLine.h"
#include "app/MainWindow.h"
#include "app/ProgramServices.h"
#include "browse/FileListModel.h"
#include "browse/IconCache.h"
#include "watch/FolderWatcher.h"
#include "watch/PollingChangeLayer.h"

#include <QFileIconProvider>
#include <QStandardPaths>

#include <algorithm>

SessionWindow::SessionWindow(ProgramServices &services, Session::BackEnd backEnd)
    : m_watcher(std::make_unique<FolderWatcher>(services.pollingLayer())),
      m_files(std::make_unique<FileListModel>(nullptr, new IconCache(new QFileIconProvider)))
{
    Session::Environment environment;
    environment.documentsFolder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    m_session = std::make_unique<Session>(services.store(), *m_watcher, *m_files, backEnd, environment);
    m_window = std::make_unique<MainWindow>(*m_session, services);
}

SessionWindow::~SessionWindow()
{
    m_window.reset();
    m_watcher->stop();
}

Session::BackEnd SessionWindow::backEndFor(const QStringList &args, const ProgramServices &services)
{
    const bool asked = std::any_of(args.begin(), args.end(), isWebViewSwitch);
    return asked && services.webBackEnd() ? Session::BackEnd::Web : Session::BackEnd::BuiltIn;
}
