#pragma once

#include "base/ProgramPaths.h"
#include "base/SettingsStore.h"
#include "update/UpdateCheck.h"
#include "update/Updater.h"

#include <QObject>
#include <QPointer>
#include <QString>

class UpdateJob;
class UpdateUi;

// The main window's `SysUpdateModule`: the settings store, the program's
// paths and the update operations, made first at start-up and freed last.
//
// Settings are read and written through store() by the settings table
// (base/SettingsTable.h).  UpdateChk starts a check on the updater's job and
// RunUpdate hands the package it found to the script, both with this
// module's paths.
//
// The composition finds the paths and makes the updater (app/main.cpp,
// app/ProgramServices); nothing here reads the environment.
//
// UI thread only.  Widget-free: lives in the core library.
class TSysUpdateModule : public QObject
{
    Q_OBJECT
public:
    // Settings kept in `store`; the program's folder, file and work folder
    // from `paths`; the update operations of `updater` (not owned, must
    // outlive the module), whose dialogs show through `ui` (not owned, must
    // outlive the module; null: none).  Reads "updatepath" (stored with its
    // default when missing; a store that fails throws AppError) for webPath,
    // and creates the update work folder.
    TSysUpdateModule(const SettingsStore &store, const sheafline::ProgramPaths &paths, Updater &updater,
                     UpdateUi *ui = nullptr);
    ~TSysUpdateModule() override;

    const SettingsStore &store() const { return m_store; }
    // Where the update shows its download and its restart notice.
    UpdateUi &Ui() const { return *m_ui; }

    // Starts an update check off the UI thread and returns its job (a child
    // of this module, started), to which the caller connects; one still
    // running is cancelled and goes.  When the job finishes, LastCheck and
    // ZipFile hold its result before its finished() reaches the caller.
    UpdateJob *UpdateChk();
    // The check started last while it runs, else null.
    UpdateJob *RunningCheck() const;
    // Verifies the package of the last check again and hands it to the
    // script; when it cannot, the program goes on and the result says why.
    UpdateStart RunUpdate();

    QString FolderName; // folder of the executable, trailing delimiter
    QString ExeFile;    // file name of the executable
    QString webPath;    // "updatepath" + ExeFile
    QString RunPath;    // update work folder, trailing delimiter
    QString ZipFile;    // the package the last check found newer (LastCheck.zipFile)
    UpdateCheck LastCheck; // the outcome of the last check that finished

signals:
    // A check has finished (not cancelled); LastCheck is `result` already.
    void UpdateChecked(const UpdateCheck &result);

private:
    UpdatePaths updatePaths() const;

    SettingsStore m_store;
    Updater &m_updater;
    std::unique_ptr<UpdateUi> m_ownUi;
    UpdateUi *m_ui = nullptr;
    QPointer<UpdateJob> m_job;
};
