#include "update/Updater.h"

#include "update/BoundedDownloader.h"
#include "update/DownloadProgress.h"
#include "update/InstallPlace.h"
#include "update/PackageName.h"
#include "update/PackageSignature.h"
#include "update/SelfUpdater.h"
#include "update/UpdateJob.h"
#include "update/UpdateNotice.h"
#include "update/UpdateUi.h"

#include <QCoreApplication>
#include <QFile>
#include <QList>
#include <QUrl>

namespace {

// The two settings as they were when the check was made, for its thread;
// the check writes none of them.
class SettingsSnapshot final : public UpdateSettings
{
public:
    explicit SettingsSnapshot(UpdateSettings &from)
    {
        for (sheafline::Setting setting : {sheafline::Setting::UpdatePath, sheafline::Setting::LastUpdate}) {
            const sheafline::SettingRow &row = sheafline::settingRow(setting);
            m_values.append({row.key(), from.readString(row.key(), QString::fromUtf16(row.defaultText))});
        }
    }
    QString readString(const QString &name, const QString &def) override
    {
        for (const auto &[key, value] : std::as_const(m_values)) {
            if (key == name)
                return value;
        }
        return def;
    }
    void writeString(const QString &, const QString &) override {}

private:
    QList<std::pair<QString, QString>> m_values;
};

} // namespace

std::unique_ptr<UpdateJob> NetworkUpdater::check(const UpdatePaths &paths)
{
    // What touches the settings happens here, on the UI thread: whether the
    // last replacement happened decides "lastupdate", read right after.
    UpdateChecker(m_settings, paths, m_trust, m_timeouts).settlePending();
    auto settings = std::make_shared<SettingsSnapshot>(m_settings);
    return std::make_unique<UpdateJob>(
        [settings, paths, trust = m_trust, timeouts = m_timeouts](UpdateJob::Context &context) {
            UpdateChecker checker(*settings, paths, trust, timeouts, &context.progress, &context.cancel);
            QString zipFile;
            return checker.checkServer(zipFile);
        });
}

UpdateStart NetworkUpdater::runUpdate(const UpdatePaths &paths, const QString &zipFile, UpdateUi &ui)
{
    // The check said so a moment ago, but what the script unpacks is the
    // file in the work folder as it is now.
    if (InstallPlace::probe(paths.folderName) != InstallPlace::Kind::SelfUpdating
        || m_trust.publicKey.size() != PackageSignature::kPublicKeyBytes)
        return {false, startFailureText()};
    const QVersionNumber version = packageVersion(zipFile);
    if (version.isNull()
        || QVersionNumber::compare(version.normalized(), m_trust.runningVersion.normalized()) <= 0)
        return {false, refusalText(zipFile, UpdateCheck::Refusal::NotNewer, m_trust.runningVersion)};
    const QString package = paths.runPath + zipFile;
    const QString signaturePath = paths.runPath + PackageSignature::signatureName(zipFile);
    QByteArray signature;
    QFile signatureFile(signaturePath);
    if (signatureFile.open(QIODevice::ReadOnly))
        signature = signatureFile.read(PackageSignature::kSignatureBytes + 1);
    signatureFile.close();
    const PackageSignature::Verdict verdict =
        PackageSignature::verify(package, zipFile, signature, m_trust.publicKey);
    if (verdict == PackageSignature::Verdict::Unreadable)
        return {false, startFailureText()};
    if (verdict != PackageSignature::Verdict::Good) {
        QFile::remove(package);
        QFile::remove(signaturePath);
        return {false, refusalText(zipFile, signatureRefusal(verdict), m_trust.runningVersion)};
    }

    ui.showRestartNotice(QStringLiteral("アップデート後システムを再起動します"));
    if (!SelfUpdater::install(paths, zipFile, QCoreApplication::applicationPid()))
        return {false, startFailureText()};
    ui.requestQuit();
    return {true, QString()};
}
