// The update check after start-up and ヘルプ > アップデート.  The logic and the
// texts live in update/.
#include "app/MainWindow.h"

#include "app/MessageBoxes.h"
#include "app/ProgramServices.h"
#include "app/SysUpdate.h"
#include "update/UpdateNotice.h"
#include "update/WidgetUpdateUi.h"

namespace {

// Shows `notice`; true only when it asked for confirmation and got OK.
bool showNotice(const UpdateNotice &notice)
{
    switch (notice.kind) {
    case UpdateNotice::Kind::None:
        return false;
    case UpdateNotice::Kind::Info:
        MsgInfo(notice.text);
        return false;
    case UpdateNotice::Kind::Warning:
        MsgWarning(notice.text);
        return false;
    case UpdateNotice::Kind::Confirm:
        return MsgConfirm(notice.text);
    }
    return false;
}

} // namespace

TSysUpdateModule &MainWindow::updates()
{
    if (!m_updates)
        m_updates = std::make_unique<TSysUpdateModule>(m_services.store(), m_services.updater(), m_updateUi.get());
    return *m_updates;
}

void MainWindow::checkForUpdateAtStart()
{
    updates().UpdateChk();
    showNotice(startupNotice(updates().LastCheck));
}

void MainWindow::onUpdateTriggered()
{
    updates().UpdateChk();
    if (!showNotice(commandNotice(updates().LastCheck)))
        return;
    // On success the program ends through its normal shutdown and the
    // script restarts it; otherwise it goes on and says why.
    const UpdateStart start = updates().RunUpdate();
    if (!start.started)
        MsgWarning(start.failure);
}
