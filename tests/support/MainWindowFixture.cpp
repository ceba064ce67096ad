#include "support/MainWindowFixture.h"

#include "app/ProgramServices.h"
#include "app/MainWindow.h"
#include "app/SessionWindow.h"

#include <QTest>

MainWindowFixture::MainWindowFixture() : m_dir(std::make_unique<TestDir>()) {}

MainWindowFixture::~MainWindowFixture()
{
    close();
}

void MainWindowFixture::setUpdater(Updater *updater)
{
    m_updater = updater;
    if (m_services)
        m_services->setUpdater(updater);
}

ProgramServices &MainWindowFixture::services()
{
    if (!m_services) {
        ProgramServices::Options options = ProgramServices::fromEnvironment();
        options.store = store();
        options.updater = m_updater;
        // The search index in the sandbox's cache, never the user's.
        options.textIndexFile = m_settings.cacheHome() + QStringLiteral("/sheafline/textindex.sqlite");
        m_services = std::make_unique<ProgramServices>(std::move(options));
    }
    return *m_services;
}

MainWindow *MainWindowFixture::create(const QStringList &args)
{
    close();
    ProgramServices &programServices = services();
    m_program = std::make_unique<SessionWindow>(programServices, SessionWindow::backEndFor(args, programServices));
    // As the program starts: the window is made, then the session starts.
    m_program->session().start(args);
    return form();
}

MainWindow *MainWindowFixture::form() const
{
    return m_program ? &m_program->window() : nullptr;
}

MainWindow *MainWindowFixture::open(const QStringList &args)
{
    create(args);
    return show();
}

MainWindow *MainWindowFixture::show()
{
    MainWindow *window = form();
    if (!window)
        return nullptr;
    window->show();
    if (!QTest::qWaitForWindowExposed(window))
        return nullptr;
    window->activateWindow();
    if (!QTest::qWaitForWindowActive(window))
        return nullptr;
    return window;
}

void MainWindowFixture::close()
{
    // Closing writes the layout, as the program's shutdown does.
    if (m_program)
        m_program->window().close();
    m_program.reset();
}

void MainWindowFixture::reset()
{
    close();
    m_dir = std::make_unique<TestDir>();
}
