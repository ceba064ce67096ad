// Keeping the keyboard on the list: after a document load, while the window
// is active, focus that the viewer's renderer takes by itself goes back to
// the list, until the user enters the viewer.  No timer does it: focus events.
#include "app/FocusRule.h"
#include "app/MainWindow.h"
#include "app/Session.h"
#include "viewer/TAcroPDF.h"
#include "support/PdfFixtures.h"
#include "browse/FileListView.h"
#include "support/MainWindowFixture.h"

#include <QApplication>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

namespace {

// Stands in for a renderer's document window.
class StandInSurface : public QWidget
{
public:
    explicit StandInSurface(QWidget *parent = nullptr) : QWidget(parent) { setFocusPolicy(Qt::StrongFocus); }
};

// The built-in viewer's document surface.
QWidget *surfaceOf(MainWindow *window)
{
    auto *builtIn = dynamic_cast<TAcroPDF *>(window->viewer());
    return builtIn ? builtIn->documentSurface() : nullptr;
}

} // namespace

class tst_FocusRule : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void rule_data();
    void rule();
    void loadGivesTheKeyboardBack();
    void userEntryEndsTheRule();
    void otherWidgetsKeepFocus();

private:
    // A window shown and active, with a document loaded from the list.
    MainWindow *openWithDocument();
    MainWindowFixture m_main;
};

void tst_FocusRule::initTestCase()
{
    QVERIFY(m_main.isValid());
}

void tst_FocusRule::cleanup()
{
    m_main.close();
}

MainWindow *tst_FocusRule::openWithDocument()
{
    const QString pdf = m_main.dir().path("a.pdf");
    if (!PdfFixtures::writePdf(pdf, {QSizeF(595, 842)}))
        return nullptr;
    MainWindow *window = m_main.open({m_main.dir().path()});
    if (!window)
        return nullptr;
    window->session().openDocument(pdf);
    return window;
}

void tst_FocusRule::rule_data()
{
    QTest::addColumn<bool>("active");
    QTest::addColumn<QString>("focus"); // surface, keeper, other, none
    QTest::addColumn<bool>("registered");
    QTest::addColumn<bool>("mustReturn");
    QTest::newRow("surface, active") << true << "surface" << true << true;
    QTest::newRow("surface, window not active") << false << "surface" << true << false;
    QTest::newRow("unregistered surface") << true << "surface" << false << false;
    QTest::newRow("other widget") << true << "other" << true << false;
    QTest::newRow("no focus") << true << "none" << true << false;
}

void tst_FocusRule::rule()
{
    QFETCH(bool, active);
    QFETCH(QString, focus);
    QFETCH(bool, registered);
    QWidget window;
    auto *surface = new StandInSurface(&window);
    auto *keeper = new QLineEdit(&window);
    auto *other = new QLineEdit(&window);
    const auto isSurface = [&](const QWidget *w) { return registered && w && w == surface; };
    const QWidget *focused = focus == "surface" ? static_cast<QWidget *>(surface)
                             : focus == "other" ? static_cast<QWidget *>(other) : nullptr;
    QTEST(focusMustReturn(active, isSurface(focused), keeper), "mustReturn");
    QVERIFY(!focusMustReturn(active, isSurface(focused), nullptr));
    // Focus outside every surface never has to return.
    QVERIFY(!focusMustReturn(active, false, keeper));
}

void tst_FocusRule::loadGivesTheKeyboardBack()
{
    MainWindow *window = openWithDocument();
    QVERIFY(window);
    QWidget *surface = surfaceOf(window);
    QVERIFY(surface);
    QTRY_VERIFY(window->fileList()->hasFocus());
    // The renderer takes the keyboard by itself, as it does when it shows a
    // page: it goes back to the list.
    surface->setFocus(Qt::OtherFocusReason);
    QTRY_VERIFY(window->fileList()->hasFocus());
    // Again, after the next load.
    window->session().openDocument(m_main.dir().path("a.pdf"));
    surface->setFocus(Qt::OtherFocusReason);
    QTRY_VERIFY(window->fileList()->hasFocus());
}

void tst_FocusRule::userEntryEndsTheRule()
{
    MainWindow *window = openWithDocument();
    QVERIFY(window);
    QWidget *surface = surfaceOf(window);
    QVERIFY(surface);
    // A click into the viewer: the user works in the document now.
    surface->setFocus(Qt::MouseFocusReason);
    QVERIFY(surface->hasFocus());
    surface->setFocus(Qt::OtherFocusReason);
    QTest::qWait(50);
    QVERIFY(surface->hasFocus());
    // Until the next document opened from the list.
    window->fileList()->setFocus(Qt::TabFocusReason);
    window->session().openDocument(m_main.dir().path("a.pdf"));
    surface->setFocus(Qt::OtherFocusReason);
    QTRY_VERIFY(window->fileList()->hasFocus());
}

void tst_FocusRule::otherWidgetsKeepFocus()
{
    MainWindow *window = openWithDocument();
    QVERIFY(window);
    window->folderTree()->setFocus(Qt::OtherFocusReason);
    QTest::qWait(50);
    QVERIFY(window->folderTree()->hasFocus());
}

QTEST_MAIN(tst_FocusRule)
#include "tst_focusrule.moc"
