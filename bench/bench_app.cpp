// The spine: what writing the window's layout costs in the settings store
// (the five values the window writes once a resize has settled, in one
// opening of the store), against one QSettings write of the same file as
// the baseline; and the start-up of a session and its main window.
#include "BenchSupport.h"

#include "app/ProgramServices.h"
#include "app/Session.h"
#include "app/SessionWindow.h"
#include "base/ProgramName.h"
#include "base/SettingsStore.h"

#include "OfflineUpdater.h"

#include <QElapsedTimer>
#include <QSettings>
#include <QTemporaryDir>

#include <cstdio>

namespace {

int benchApp(const QStringList &)
{
    // Never the user's real settings.
    QTemporaryDir config;
    QTemporaryDir cache;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    qputenv("XDG_CACHE_HOME", cache.path().toLocal8Bit());
    qunsetenv("XDG_RUNTIME_DIR");

    const int rounds = 200;
    QList<double> baseline;
    QList<double> layout;
    {
        const SettingsStore store;
        for (int i = 0; i < rounds; ++i) {
            QElapsedTimer t;
            t.start();
            {
                QSettings s(QSettings::NativeFormat, QSettings::UserScope,
                            QString::fromUtf16(sheafline::kOrganizationName),
                            QString::fromUtf16(sheafline::kApplicationName));
                s.setValue(sheafline::settingName(sheafline::Setting::WinHeight), 600 + (i % 7));
                s.sync();
            }
            baseline << t.nsecsElapsed() / 1e3;
            t.restart();
            // The window's layout, as it writes it once a resize has settled.
            using sheafline::Setting;
            store.write({{Setting::WinHeight, 600 + (i % 5)},
                         {Setting::WinWidth, 800 + (i % 5)},
                         {Setting::TreeHeight, 240 + (i % 5)},
                         {Setting::TreeWidth, 273 + (i % 5)},
                         {Setting::FileListWidth, 271}});
            layout << t.nsecsElapsed() / 1e3;
        }
    }
    const double base = bench::median(baseline);
    const double perLayout = bench::median(layout);
    bench::report("app.settings.single_write_us.median", base);
    bench::report("app.settings.layout_write_us.median", perLayout);
    bench::report("app.settings.layout_write_us.p90", bench::percentile(layout, 90));
    bench::report("app.settings.layout_write_vs_single_write.ratio", base > 0 ? perLayout / base : 0);

    // Start-up on the same store, with an updater that stays off the network:
    // what is timed is the session and its window, made and started until
    // the root folder is shown, not a name lookup of the update host.
    QList<double> startup;
    OfflineUpdater offline;
    ProgramServices::Options options = ProgramServices::fromEnvironment();
    options.updater = &offline;
    ProgramServices services(std::move(options));
    for (int i = 0; i < 20; ++i) {
        QElapsedTimer t;
        t.start();
        SessionWindow program(services, Session::BackEnd::BuiltIn);
        program.session().start({});
        if (!bench::waitUntil([&] { return program.session().isStarted(); }, 30000)) {
            std::fprintf(stderr, "the session did not start\n");
            return 1;
        }
        startup << t.nsecsElapsed() / 1e6;
    }
    bench::report("app.startup_ms.median", bench::median(startup));
    return 0;
}

} // namespace

SHEAFLINE_BENCH("app", "settings write of the window's layout; session and main window start-up", benchApp);
