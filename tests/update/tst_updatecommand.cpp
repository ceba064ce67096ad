// The update in the main window: start-up step 20 and "ヘルプ" > "アップデート"
// (N19Click), with the real settings store, the program's updater trusting a
// key made for this run, and a server on 127.0.0.1.  The checks run on their
// jobs' threads; the window shows their result when it comes.
#include "TestHttpServer.h"

#include "support/ModalHelper.h"
#include "support/MainWindowFixture.h"
#include "support/TestDir.h"

#include "app/ProgramServices.h"
#include "app/SysUpdate.h"
#include "app/MainWindow.h"
#include "app/Session.h"
#include "app/SessionWindow.h"
#include "update/InstallPlace.h"
#include "update/PackageSignature.h"
#include "update/PendingUpdate.h"
#include "update/UpdateJob.h"
#include "update/WorkFolder.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QMessageBox>
#include <QPointer>
#include <QScopeGuard>
#include <QProgressDialog>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>
#include <QTimer>

namespace {

// The download's progress dialog while one shows, else null.
QProgressDialog *shownProgress()
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (auto *progress = qobject_cast<QProgressDialog *>(w); progress && progress->isVisible())
            return progress;
    }
    return nullptr;
}

// Answers the program's message boxes by button text, in order, and notes
// whether the download progress dialog was shown (left open to run: it is
// not modal) and whether the window had been shown before each box.
class BoxAnswerer
{
public:
    explicit BoxAnswerer(QStringList answers) : modal(ModalAnswerer::clickInOrder(std::move(answers)))
    {
        m_look.setInterval(10);
        QObject::connect(&m_look, &QTimer::timeout, &m_look, [this] {
            if (QProgressDialog *progress = shownProgress()) {
                sawProgress = true;
                if (auto *b = progress->findChild<QAbstractButton *>())
                    progressCancelText = b->text();
            }
        });
        m_look.start();
    }
    ModalAnswerer modal;
    const QList<ModalAnswerer::Seen> &seen = modal.seen;
    bool sawProgress = false;
    QString progressCancelText;

private:
    QTimer m_look;
};

} // namespace

// A session and its window over the fixture's services, closed (its layout
// written) when reset or gone.
struct Window
{
    std::unique_ptr<SessionWindow> program;
    MainWindow *operator->() const { return &program->window(); }
    MainWindow *get() const { return program ? &program->window() : nullptr; }
    explicit operator bool() const { return bool(program); }
    void reset()
    {
        if (program)
            program->window().close();
        program.reset();
    }
    ~Window() { reset(); }
    Window() = default;
    Window(Window &&) = default;
    Window &operator=(Window &&) = default;
};

class TestUpdateCommand : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void startupOffersNewerRelease();
    void startupQuietWhenNothingNewer();
    void startupWithDefaultSettingsDoesNotWait();
    void commandDoesNothingWhenNothingNewer();
    void commandCancelChangesNothing();
    void startupWarnsOfWrongSignature();
    void commandLeavesOtherInstallsAlone_data();
    void commandLeavesOtherInstallsAlone();
    void buildWithoutKeyOnlyAnnounces();
    void packageChangedAfterCheckIsNotRun();
    void startupSaysWhyLastUpdateFailed();
    void commandDownloadCancelled();
    // Last: the quit request it provokes leaves every later event loop
    // ending at once (as after the program's own).
    void commandOkRunsUpdateAndQuits();

private:
    // Serves "lastupdate" naming `name` and the package, slowly enough that
    // its progress dialog is seen.
    void serveRelease(const QString &name, const QByteArray &signature = {})
    {
        m_server->setRoute("/soft/" + exeFile().toUtf8() + "/lastupdate", name.toUtf8() + "\r\n");
        m_server->setRoute(packagePath(name),
                           TestHttpServer::Route{packageBytes(), 200, TestHttpServer::Mode::Trickle, 15});
        m_server->setRoute(packagePath(name) + ".sig",
                           signature.isNull() ? signatureOf(name, packageBytes()) : signature);
    }
    static QByteArray packageBytes() { return QByteArray(40, 'p'); }
    QByteArray packagePath(const QString &name) const { return "/soft/" + exeFile().toUtf8() + "/" + name.toUtf8(); }
    // The signature of `bytes` as `name` with this run's key.
    static QByteArray signatureOf(const QString &name, const QByteArray &bytes)
    {
        QTemporaryFile file;
        if (!file.open() || file.write(bytes) != bytes.size() || !file.flush())
            return QByteArray();
        return PackageSignature::sign(file.fileName(), name, key().secretKey).value_or(QByteArray());
    }
    static const PackageSignature::KeyPair &key()
    {
        static const PackageSignature::KeyPair pair = PackageSignature::makeKeyPair();
        return pair;
    }
    // The work folder the program uses here.
    QString runPath() { return m_main.services().programPaths().RunPath; }
    // Serves `name` as above and stores it as the installed release.
    void serveInstalledRelease(const QString &name)
    {
        serveRelease(name);
        QSettings s = settings();
        s.setValue("lastupdate", name);
        s.sync();
    }
    // The settings file the window's store keeps its values in.
    QSettings settings() { return QSettings(m_main.settings().confPath(), QSettings::IniFormat); }
    static QString exeFile() { return QFileInfo(QCoreApplication::applicationFilePath()).fileName(); }
    // A window with the program's updater, over the network to the server
    // below, trusting `trust` (this run's key, running as version 0.9,
    // unless given), shown: its start-up check then begins.
    Window createForm(std::optional<UpdateTrust> trust = std::nullopt)
    {
        m_updater = std::make_unique<NetworkUpdater>(
            m_updateSettings, trust.value_or(UpdateTrust{key().publicKey, QVersionNumber(0, 9)}));
        m_main.setUpdater(m_updater.get());
        Window form;
        form.program = std::make_unique<SessionWindow>(m_main.services(), Session::BackEnd::BuiltIn);
        form.program->session().start({m_docs.path()});
        form->checkForUpdateAtStart();
        m_checked = std::make_unique<QSignalSpy>(&form->updates(), &TSysUpdateModule::UpdateChecked);
        form->show();
        if (!QTest::qWaitForWindowExposed(form.get()))
            return {};
        return form;
    }
    // Waits until `count` checks of the window made last have finished, and
    // for what the window has to tell of the last; false when they did not
    // in time.
    bool waitForChecks(int count, int timeoutMs = 15000)
    {
        if (!QTest::qWaitFor([&] { return m_checked->size() >= count; }, timeoutMs))
            return false;
        // The window tells the result once the job's signal has returned.
        QCoreApplication::processEvents();
        return m_checked->size() == count;
    }

    // Set up before the first QSettings, so the store below is the sandbox's.
    MainWindowFixture m_main;
    std::unique_ptr<TestHttpServer> m_server;
    TestDir m_docs;
    StoreUpdateSettings m_updateSettings{m_main.store()};
    std::unique_ptr<NetworkUpdater> m_updater;
    std::unique_ptr<QSignalSpy> m_checked; // the checks of the window made last
};

void TestUpdateCommand::initTestCase()
{
    QVERIFY(m_main.isValid());
}

void TestUpdateCommand::init()
{
    m_server = std::make_unique<TestHttpServer>();
    QVERIFY(m_server->listen());
    QSettings s = settings();
    s.clear();
    s.setValue("updatepath", m_server->baseUrl() + "/soft/");
    s.sync();
    QApplication::setApplicationDisplayName(QStringLiteral("Sheafline"));
}

void TestUpdateCommand::cleanup()
{
    // Leave no work folder behind for the next case.
    QDir(runPath()).removeRecursively();
}

void TestUpdateCommand::startupOffersNewerRelease()
{
    serveRelease("pkg-1.tar");
    BoxAnswerer answerer({"はい(&Y)"});
    auto form = createForm();
    QVERIFY(form);
    QTRY_COMPARE(answerer.seen.size(), 1);
    QCOMPARE(answerer.seen[0].title, QStringLiteral("情報"));
    QCOMPARE(answerer.seen[0].text, QStringLiteral("製品版の最新バージョンが利用可能です"));
    QVERIFY(answerer.sawProgress);
    QCOMPARE(answerer.progressCancelText, QStringLiteral("キャンセル"));
    QCOMPARE(form->updates().ZipFile, QStringLiteral("pkg-1.tar"));
    QCOMPARE(form->updates().LastCheck.outcome, UpdateCheck::Outcome::Ready);
    QCOMPARE(QFileInfo(form->updates().RunPath + "pkg-1.tar").size(), 40);
    QCOMPARE(settings().value("lastupdate").toString(), QString()); // only the update stores it
}

void TestUpdateCommand::startupQuietWhenNothingNewer()
{
    serveInstalledRelease("pkg-1.tar");
    BoxAnswerer answerer({});
    auto form = createForm();
    QVERIFY(form);
    QVERIFY(waitForChecks(1));
    QCOMPARE(answerer.seen.size(), 0);
    QCOMPARE(m_server->requests().size(), 1); // "lastupdate" only
}

void TestUpdateCommand::startupWithDefaultSettingsDoesNotWait()
{
    QSettings s = settings();
    s.clear();
    s.sync();
    BoxAnswerer answerer({});
    auto form = createForm();
    QVERIFY(form);
    QElapsedTimer clock;
    clock.start();
    QVERIFY(waitForChecks(1, 10000));
    const qint64 elapsed = clock.elapsed();
    QCOMPARE(answerer.seen.size(), 0);
    QCOMPARE(settings().value("updatepath").toString(), QStringLiteral("http://sheafline.example/soft/"));
    QVERIFY(!form->updates().LastCheck.reachedServer);
    // No network here: the default server must fail at once, not after the limits.
    QVERIFY2(elapsed < 3000, QByteArray::number(elapsed));
}

void TestUpdateCommand::commandDoesNothingWhenNothingNewer()
{
    serveInstalledRelease("pkg-1.tar");
    BoxAnswerer answerer({});
    auto form = createForm();
    QVERIFY(form);
    QVERIFY(waitForChecks(1));
    form->findChild<QAction *>("updateAction")->trigger();
    QVERIFY(waitForChecks(2));
    QCOMPARE(answerer.seen.size(), 0);
    QCOMPARE(m_server->requests().size(), 2); // "lastupdate", twice
    QVERIFY(!QFile::exists(form->updates().RunPath + "update.sh"));
}

void TestUpdateCommand::commandCancelChangesNothing()
{
    serveRelease("pkg-1.tar");
    BoxAnswerer answerer({"はい(&Y)", "キャンセル"});
    auto form = createForm();
    QVERIFY(form);
    QTRY_COMPARE(answerer.seen.size(), 1);
    const int requestsAfterStartup = m_server->requests().size();
    form->findChild<QAction *>("updateAction")->trigger();
    QTRY_COMPARE(answerer.seen.size(), 2);
    const ModalAnswerer::Seen &confirm = answerer.seen[1];
    QCOMPARE(confirm.title, QStringLiteral("確認"));
    // The box shows the carriage return of the text as its line break.
    QCOMPARE(confirm.text, QStringLiteral("製品版最新バージョンへアップデートします\nよろしいですか？"));
    // The command checked again (the list and the signature) but found the
    // package in the work folder.
    QCOMPARE(m_server->requests().mid(requestsAfterStartup),
             (QList<QByteArray>{"/soft/" + exeFile().toUtf8() + "/lastupdate", packagePath("pkg-1.tar") + ".sig"}));
    QCOMPARE(m_server->requestCount(packagePath("pkg-1.tar")), 1);
    QVERIFY(QFile::exists(form->updates().RunPath + "pkg-1.tar"));
    QVERIFY(!QFile::exists(form->updates().RunPath + "update.sh"));
    QCOMPARE(settings().value("lastupdate").toString(), QString());
}

void TestUpdateCommand::commandOkRunsUpdateAndQuits()
{
    serveRelease("pkg-1.tar");
    BoxAnswerer answerer({"はい(&Y)", "OK", "OK"});
    auto form = createForm();
    QVERIFY(form);
    QTRY_COMPARE(answerer.seen.size(), 1);
    // The script restarts FolderName + ExeFile once this process has ended:
    // point it at a harmless stand-in instead of this test (gone by then,
    // so nothing is started at all).
    QTemporaryDir prog;
    form->updates().FolderName = prog.path() + "/";
    QFile standIn(prog.path() + "/" + exeFile());
    QVERIFY(standIn.open(QIODevice::WriteOnly));
    standIn.write("#!/bin/sh\nexit 0\n");
    standIn.close();
    standIn.setPermissions(standIn.permissions() | QFile::ExeOwner);

    QEventLoop afterHandler;
    QTimer::singleShot(0, form.get(), [&] { form->findChild<QAction *>("updateAction")->trigger(); });
    QTimer::singleShot(15000, &afterHandler, [&] { afterHandler.exit(42); });
    // The check runs, the window confirms and hands the package over; the
    // quit request then ends this loop (exit code 0).
    const int rc = afterHandler.exec();
    QCOMPARE(rc, 0);

    QCOMPARE(answerer.seen.size(), 3);
    const ModalAnswerer::Seen &notice = answerer.seen[2];
    QCOMPARE(notice.text, QStringLiteral("アップデート後システムを再起動します"));
    QCOMPARE(notice.title, QGuiApplication::applicationDisplayName());
    QCOMPARE(notice.icon, QMessageBox::NoIcon);
    QCOMPARE(notice.buttons, QStringList{"OK"});
    // Handed to the script, not yet installed: "lastupdate" waits for the
    // new version to start.
    QCOMPARE(settings().value("lastupdate").toString(), QString());
    const QString work = form->updates().RunPath;
    QCOMPARE(m_docs.readFile(work + PendingUpdate::pendingName()), QByteArray("pkg-1.tar\n"));
    const QByteArray text = m_docs.readFile(work + "update.sh");
    QVERIFY(text.contains("tar -xf 'pkg-1.tar' -C '" + QFile::encodeName(prog.path()) + "/'"));
    // The normal shutdown then runs when the window is destroyed.
    const QPointer<TSysUpdateModule> store = &form->updates();
    form.reset();
    QVERIFY(!store);

    // The program the script starts is the package's version 1: its
    // start-up check stores the release as installed once the window shows.
    // (No box can show any more in this process, see above; the stored value
    // is what counts.)
    form = createForm(UpdateTrust{key().publicKey, QVersionNumber(1)});
    QVERIFY(form);
    QTRY_COMPARE(settings().value("lastupdate").toString(), QStringLiteral("pkg-1.tar"));
    QCOMPARE(answerer.seen.size(), 3);
    QVERIFY(!QFile::exists(work + PendingUpdate::pendingName()));
}

void TestUpdateCommand::startupWarnsOfWrongSignature()
{
    // Signed by someone else's key.
    serveRelease("pkg-1.tar", QByteArray(64, 's'));
    BoxAnswerer answerer({"はい(&Y)", "はい(&Y)"});
    auto form = createForm();
    QVERIFY(form);
    QTRY_COMPARE(answerer.seen.size(), 1);
    QCOMPARE(answerer.seen[0].title, QStringLiteral("警告"));
    QCOMPARE(answerer.seen[0].icon, QMessageBox::Warning);
    QVERIFY2(answerer.seen[0].text.contains(QStringLiteral("pkg-1.tar"))
                 && answerer.seen[0].text.contains(QStringLiteral("署名が一致しません")),
             qPrintable(answerer.seen[0].text));
    QVERIFY(!QFile::exists(form->updates().RunPath + "pkg-1.tar"));
    QVERIFY(!QFile::exists(form->updates().RunPath + "pkg-1.tar.sig"));

    // The command says so too, and installs nothing.
    form->findChild<QAction *>("updateAction")->trigger();
    QTRY_COMPARE(answerer.seen.size(), 2);
    QCOMPARE(answerer.seen[1].title, QStringLiteral("警告"));
    QCOMPARE(answerer.seen[1].text, answerer.seen[0].text);
    QVERIFY(!QFile::exists(form->updates().RunPath + "update.sh"));
    QCOMPARE(settings().value("lastupdate").toString(), QString());
}

void TestUpdateCommand::commandLeavesOtherInstallsAlone_data()
{
    QTest::addColumn<bool>("marker"); // else the folder is read-only
    QTest::newRow("read-only program folder") << false;
    QTest::newRow("installed by the package manager") << true;
}

void TestUpdateCommand::commandLeavesOtherInstallsAlone()
{
    QFETCH(bool, marker);
    serveRelease("pkg-1.tar");
    BoxAnswerer answerer({"はい(&Y)", "はい(&Y)"});
    auto form = createForm();
    QVERIFY(form);
    QTRY_COMPARE(answerer.seen.size(), 1); // the start-up's news, for the test's own folder

    // The program's folder becomes one the updater must not touch.
    QTemporaryDir prog;
    form->updates().FolderName = prog.path() + "/";
    QFile program(prog.path() + "/" + exeFile());
    QVERIFY(program.open(QIODevice::WriteOnly));
    program.write("old program");
    program.close();
    if (marker) {
        QFile file(prog.path() + "/" + InstallPlace::systemPackageMarker());
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    const QStringList before = QDir(prog.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    const auto writableAgain = qScopeGuard([&] {
        QFile::setPermissions(prog.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    });
    if (!marker)
        QVERIFY(QFile::setPermissions(prog.path(), QFile::ReadOwner | QFile::ExeOwner));

    form->findChild<QAction *>("updateAction")->trigger();
    QTRY_COMPARE(answerer.seen.size(), 2);
    const ModalAnswerer::Seen &box = answerer.seen[1];
    QCOMPARE(box.title, QStringLiteral("情報"));
    QVERIFY2(box.text.startsWith(QStringLiteral("製品版の最新バージョンが利用可能です\n"))
                 && box.text.contains(QStringLiteral("システムのパッケージマネージャーでインストールしてください")),
             qPrintable(box.text));
    QCOMPARE(form->updates().LastCheck.outcome,
             marker ? UpdateCheck::Outcome::SystemPackage : UpdateCheck::Outcome::ReadOnlyFolder);
    // No confirmation, no script, nothing replaced, the program goes on.
    QVERIFY(!QFile::exists(form->updates().RunPath + "update.sh"));
    QVERIFY(!QFile::exists(form->updates().RunPath + PendingUpdate::pendingName()));
    QCOMPARE(QDir(prog.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
    QCOMPARE(m_docs.readFile(prog.path() + "/" + exeFile()), QByteArray("old program"));
    QVERIFY(form);
}

void TestUpdateCommand::buildWithoutKeyOnlyAnnounces()
{
    serveRelease("pkg-1.tar");
    BoxAnswerer answerer({"はい(&Y)", "はい(&Y)"});
    auto form = createForm(UpdateTrust{QByteArray(), QVersionNumber(0, 9)});
    QVERIFY(form);
    QTRY_COMPARE(answerer.seen.size(), 1);
    form->findChild<QAction *>("updateAction")->trigger();
    QTRY_COMPARE(answerer.seen.size(), 2);
    for (const ModalAnswerer::Seen &box : answerer.seen) {
        QCOMPARE(box.title, QStringLiteral("情報"));
        QCOMPARE(box.text, QStringLiteral("製品版の最新バージョンが利用可能です"));
    }
    QVERIFY(!answerer.sawProgress);
    QCOMPARE(m_server->requestCount(packagePath("pkg-1.tar")), 0);
    QVERIFY(!QFile::exists(form->updates().RunPath + "update.sh"));
}

void TestUpdateCommand::packageChangedAfterCheckIsNotRun()
{
    serveRelease("pkg-1.tar");
    Window form;
    {
        BoxAnswerer startup({"はい(&Y)"});
        form = createForm();
        QVERIFY(form);
        QTRY_COMPARE(startup.seen.size(), 1);
    }
    const QString package = form->updates().RunPath + "pkg-1.tar";
    QVERIFY(QFile::exists(package));

    // While the confirmation is open, the package in the work folder changes.
    QList<ModalAnswerer::Seen> seen;
    ModalAnswerer answerer([&, answers = QStringList{"OK", "はい(&Y)"}](QWidget *modal) mutable {
        auto *box = qobject_cast<QMessageBox *>(modal);
        if (!box)
            return;
        seen.append({box->windowTitle(), box->text()});
        if (seen.size() == 1) {
            QFile file(package);
            if (file.open(QIODevice::Append))
                file.write("x");
        }
        const QString answer = answers.isEmpty() ? QString() : answers.takeFirst();
        for (QAbstractButton *b : box->buttons()) {
            if (b->text() == answer)
                return b->click();
        }
        box->reject();
    });
    form->findChild<QAction *>("updateAction")->trigger();
    QTRY_COMPARE(seen.size(), 2);
    QCOMPARE(seen[0].title, QStringLiteral("確認"));
    QCOMPARE(seen[1].title, QStringLiteral("警告"));
    QVERIFY2(seen[1].text.contains(QStringLiteral("署名が一致しません")), qPrintable(seen[1].text));
    // Not run, not kept, and the program goes on.
    QVERIFY(!QFile::exists(package));
    QVERIFY(!QFile::exists(form->updates().RunPath + "update.sh"));
    QVERIFY(!QFile::exists(form->updates().RunPath + PendingUpdate::pendingName()));
    QCOMPARE(settings().value("lastupdate").toString(), QString());
    QVERIFY(form);
}

void TestUpdateCommand::startupSaysWhyLastUpdateFailed()
{
    // What a failed replacement leaves: the note of the package handed over
    // and what tar said.  The program that starts is still version 0.9.
    const QString work = runPath();
    QVERIFY(WorkFolder::prepare(work));
    for (const auto &[name, text] : {std::pair{PendingUpdate::pendingName(), QByteArray("pkg-1.tar\n")},
                                     std::pair{PendingUpdate::logName(),
                                               QByteArray("tar: sheafline: Cannot open: Permission denied\n")}}) {
        QFile file(work + name);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    serveRelease("pkg-1.tar");
    BoxAnswerer answerer({"はい(&Y)"});
    auto form = createForm();
    QVERIFY(form);
    QTRY_COMPARE(answerer.seen.size(), 1);
    const QString text = answerer.seen[0].text;
    QVERIFY2(text.startsWith(QStringLiteral("前回のアップデート（pkg-1.tar）は失敗しました"))
                 && text.contains(QStringLiteral("Cannot open: Permission denied"))
                 && text.endsWith(QStringLiteral("製品版の最新バージョンが利用可能です")),
             qPrintable(text));
    // Offered again: "lastupdate" was not stored.
    QCOMPARE(settings().value("lastupdate").toString(), QString());
    QCOMPARE(form->updates().LastCheck.outcome, UpdateCheck::Outcome::Ready);
}

void TestUpdateCommand::commandDownloadCancelled()
{
    // At start-up the package is not on the server yet: the news only.
    const QByteArray bytes(2000, 'p');
    m_server->setRoute("/soft/" + exeFile().toUtf8() + "/lastupdate", "pkg-1.tar\r\n");
    m_server->setRoute(packagePath("pkg-1.tar") + ".sig", signatureOf("pkg-1.tar", bytes));
    BoxAnswerer answerer({"はい(&Y)"});
    auto form = createForm();
    QVERIFY(form);
    QTRY_COMPARE(answerer.seen.size(), 1);
    QVERIFY(waitForChecks(1));
    QCOMPARE(form->updates().LastCheck.outcome, UpdateCheck::Outcome::NotDownloaded);

    // Then it comes, a byte every 10 ms; the command fetches it.
    m_server->setRoute(packagePath("pkg-1.tar"), TestHttpServer::Route{bytes, 200, TestHttpServer::Mode::Trickle, 10});
    form->findChild<QAction *>("updateAction")->trigger();
    QProgressDialog *progress = nullptr;
    QTRY_VERIFY((progress = shownProgress()) && progress->value() > 0);
    QCOMPARE(progress->parentWidget(), form.get());
    // The window answers meanwhile: nothing modal holds it.
    QVERIFY(!QApplication::activeModalWidget());
    auto *cancel = progress->findChild<QPushButton *>();
    QVERIFY(cancel);
    QCOMPARE(cancel->text(), QStringLiteral("キャンセル"));
    QTest::mouseClick(cancel, Qt::LeftButton);

    // Stopped: no notice, no result, the partial file gone, the dialog too.
    QTRY_VERIFY(!form->updates().RunningCheck());
    QCoreApplication::processEvents();
    QVERIFY(!shownProgress());
    QCOMPARE(answerer.seen.size(), 1);
    QCOMPARE(m_checked->size(), 1);
    QCOMPARE(form->updates().LastCheck.outcome, UpdateCheck::Outcome::NotDownloaded);
    QCOMPARE(QDir(runPath()).entryList(QDir::Files | QDir::Hidden), QStringList{"lastupdate"});
    QVERIFY(m_server->requestCount(packagePath("pkg-1.tar")) >= 1);
    QCOMPARE(settings().value("lastupdate").toString(), QString());
}

QTEST_MAIN(TestUpdateCommand)
#include "tst_updatecommand.moc"
