#pragma once

#include "base/ProgramPaths.h"
#include "base/SettingsStore.h"
#include "browse/ThumbnailCache.h"

#include <QString>

#include <memory>

class InotifyChangeLayer;
class PollingChangeLayer;
class PdfEngines;
class PdfRenderService;
class TextIndexer;
class StoreUpdateSettings;
class Updater;
class WebBackEnd;

// The objects the program is made of besides its window: made once, by
// main() for the program and by each test for its own window, and handed to
// the window, which keeps them for its life.  Nothing else in the program
// makes one of these or reaches for a global one.
//
//  - the settings store (the user's own settings unless another is given);
//  - the program's paths (its folder and file, the update work folder);
//  - the updater (the program's own, over the network to the update server,
//    made here on the store unless one is given);
//  - the one render service, on the engines chosen here: every document and
//    every file picture is read and drawn through it, in either back-end;
//  - the folder change layers: inotify, and over it the polling layer the
//    window's watcher registers with;
//  - where the file pictures are cached on disk;
//  - the full-text index of the PDFs (its file, and the indexer, made on
//    first use);
//  - the web view's back-end, when the run asked for it ("-b") and its
//    module loaded (main() loads it before the application object).
//
// UI thread only; must outlive every window made on it.
class ProgramServices
{
public:
    struct Options
    {
        SettingsStore store;
        // Where the program lies and where the updater works.
        sheafline::ProgramPaths programPaths;
        Updater *updater = nullptr; // not owned; must outlive the services;
                                    // null: the program's own
        // Draw in the program itself instead of the confined render helper
        // (for comparisons: $SHEAFLINE_RENDER_ENGINE=inprocess).
        bool inProcessEngine = false;
        // The render service's page cache, in bytes.
        qint64 pageCacheBytes = 160ll * 1024 * 1024;
        ThumbnailCache::Environment thumbnails = ThumbnailCache::defaultEnvironment();
        // Not owned; lives as long as the process.  Null: a window asked
        // for the web view opens with the built-in one and says why.
        WebBackEnd *webBackEnd = nullptr;
        // Why there is no web back-end, for that message.
        QString webBackEndError;
        // The search index's file (in a folder of its own).
        QString textIndexFile = defaultTextIndexFile();
    };
    // $XDG_CACHE_HOME/sheafline/textindex.sqlite
    static QString defaultTextIndexFile();
    // The options the program runs with: the user's own settings, the
    // program's paths (from its file and the user's temporary folder), the
    // network updater, the engine the environment asks for.  Read once.
    static Options fromEnvironment();

    explicit ProgramServices(Options options);
    ~ProgramServices();
    ProgramServices(const ProgramServices &) = delete;
    ProgramServices &operator=(const ProgramServices &) = delete;

    const SettingsStore &store() const { return m_options.store; }
    const sheafline::ProgramPaths &programPaths() const { return m_options.programPaths; }
    // The updater given, or the program's own.
    Updater &updater();
    // A test swaps its updater between windows (null: the program's own).
    void setUpdater(Updater *updater) { m_options.updater = updater; }
    // Where the engines come from: the confined render helper, or in-process.
    PdfEngines &engines() { return *m_engines; }
    PdfRenderService &renderService() { return *m_renderService; }
    InotifyChangeLayer &changeLayer() { return *m_changeLayer; }
    // The layer the window's watcher registers with: changeLayer() plus
    // polling of what inotify cannot see.
    PollingChangeLayer &pollingLayer() { return *m_pollingLayer; }
    const ThumbnailCache::Environment &thumbnailEnvironment() const { return m_options.thumbnails; }
    const QString &textIndexFile() const { return m_options.textIndexFile; }
    // The indexer over that file and the render service, made (and the
    // file opened, or made) on first call.
    TextIndexer &textIndexer();
    bool hasTextIndexer() const { return m_textIndexer != nullptr; }
    WebBackEnd *webBackEnd() const { return m_options.webBackEnd; }
    const QString &webBackEndError() const { return m_options.webBackEndError; }
    // A test gives its windows the web view it links, or takes it away.
    void setWebBackEnd(WebBackEnd *backEnd, const QString &error = QString())
    {
        m_options.webBackEnd = backEnd;
        m_options.webBackEndError = error;
    }

private:
    Options m_options;
    std::unique_ptr<StoreUpdateSettings> m_updateSettings; // the own updater's, over the store
    std::unique_ptr<Updater> m_ownUpdater;                 // made on first use
    std::unique_ptr<InotifyChangeLayer> m_changeLayer;
    std::unique_ptr<PollingChangeLayer> m_pollingLayer; // over m_changeLayer, so it goes first
    std::unique_ptr<PdfEngines> m_engines;
    std::unique_ptr<PdfRenderService> m_renderService;
    std::unique_ptr<TextIndexer> m_textIndexer; // over m_renderService, so it goes first
};
