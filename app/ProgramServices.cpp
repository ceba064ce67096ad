#include "app/ProgramServices.h"

#include "base/ProgramName.h"
#include "base/VersionInfo.h"
#include "browse/TextIndexer.h"
#include "update/BuiltInKey.h"
#include "update/Updater.h"
#include "viewer/PdfRenderService.h"
#include "viewer/isolated/PdfEngines.h"
#include "watch/InotifyChangeLayer.h"
#include "watch/PollingChangeLayer.h"
#include "watch/OwnWrites.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStandardPaths>

ProgramServices::Options ProgramServices::fromEnvironment()
{
    Options options;
    options.programPaths = sheafline::computeProgramPaths(QCoreApplication::applicationFilePath(),
                                                          sheafline::userTempFolder());
    options.inProcessEngine = PdfEngines::kindFromEnvironment() == PdfEngines::Kind::InProcess;
    return options;
}

QString ProgramServices::defaultTextIndexFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QLatin1Char('/')
           + QString::fromUtf16(sheafline::kExecutableName) + QStringLiteral("/textindex.sqlite");
}

Updater &ProgramServices::updater()
{
    if (m_options.updater)
        return *m_options.updater;
    if (!m_ownUpdater) {
        // Packages verified with the key built in, newer than this program.
        m_updateSettings = std::make_unique<StoreUpdateSettings>(m_options.store);
        const UpdateTrust trust{builtInUpdateKey(),
                                QVersionNumber::fromString(GetVersionInfoItem(VersionItem::FileVersion))};
        m_ownUpdater = std::make_unique<NetworkUpdater>(*m_updateSettings, trust);
    }
    return *m_ownUpdater;
}

TextIndexer &ProgramServices::textIndexer()
{
    if (!m_textIndexer) {
        m_textIndexer = std::make_unique<TextIndexer>(*m_renderService, m_options.textIndexFile);
        // The index's writes are no change on disk for the window, should
        // the cache lie below the root folder (the home folder, say).
        m_changeLayer->ownWrites()->claim(QFileInfo(m_options.textIndexFile).absolutePath());
    }
    return *m_textIndexer;
}

ProgramServices::ProgramServices(Options options)
    : m_options(std::move(options))
    , m_changeLayer(std::make_unique<InotifyChangeLayer>())
    , m_pollingLayer(std::make_unique<PollingChangeLayer>(m_changeLayer.get()))
{
    m_engines = std::make_unique<PdfEngines>(m_options.inProcessEngine ? PdfEngines::Kind::InProcess
                                                                       : PdfEngines::Kind::Isolated);
    PdfEngines *engines = m_engines.get();
    m_renderService = std::make_unique<PdfRenderService>(m_options.pageCacheBytes, engines->factory(),
                                                         [engines](int graceMs) { engines->shortenWait(graceMs); });
}

ProgramServices::~ProgramServices()
{
    m_textIndexer.reset();
    // The service's worker lets go of every file before the engines (and
    // their helper process) go; it cuts its wait for a helper that hangs.
    m_renderService->closeAll();
    m_renderService.reset();
}
