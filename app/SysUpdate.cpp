// The program paths and the update operations of the main window: each a
// thin call into base/ or update/.
#include "app/SysUpdate.h"

#include "update/UpdateJob.h"
#include "update/UpdateUi.h"
#include "update/WorkFolder.h"

using sheafline::Setting;

TSysUpdateModule::TSysUpdateModule(const SettingsStore &store, const sheafline::ProgramPaths &paths,
                                   Updater &updater, UpdateUi *ui)
    : m_store(store), m_updater(updater), m_ui(ui)
{
    if (!m_ui) {
        m_ownUi = createHeadlessUpdateUi();
        m_ui = m_ownUi.get();
    }
    FolderName = paths.FolderName;
    ExeFile = paths.ExeFile;
    webPath = m_store.readText(Setting::UpdatePath) + ExeFile;
    RunPath = paths.RunPath;
    // Not examined: the updater checks the folder before it uses it.
    WorkFolder::prepare(RunPath);
}

TSysUpdateModule::~TSysUpdateModule()
{
    // Goes with its job, which does not wait for the network.
    delete m_job.data();
}

UpdatePaths TSysUpdateModule::updatePaths() const
{
    return {webPath, RunPath, FolderName, ExeFile};
}

UpdateJob *TSysUpdateModule::UpdateChk()
{
    delete m_job.data();
    UpdateJob *job = m_updater.check(updatePaths()).release();
    job->setParent(this);
    m_job = job;
    connect(job, &UpdateJob::finished, this, [this, job](const UpdateCheck &result) {
        // A cancelled check leaves the last result as it was.
        if (m_job == job)
            m_job = nullptr;
        job->deleteLater();
        if (result.outcome != UpdateCheck::Outcome::Cancelled) {
            LastCheck = result;
            ZipFile = result.zipFile;
            emit UpdateChecked(result);
        }
    });
    job->start();
    return job;
}

UpdateJob *TSysUpdateModule::RunningCheck() const
{
    return m_job;
}

UpdateStart TSysUpdateModule::RunUpdate()
{
    return m_updater.runUpdate(updatePaths(), ZipFile, *m_ui);
}
