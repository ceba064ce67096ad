// Document display and the viewer options of the main window.  The logic
// lives in viewer/ (DocumentDisplay, and the two back-ends behind PdfViewer);
// these bodies only hand it the window's controls.
#include "app/Unit1.h"

#include "app/ProgramServices.h"
#include "browse/FileListModel.h"
#include "browse/FileListView.h"
#include "viewer/DocumentDisplay.h"
#include "viewer/DocumentPrinter.h"
#include "viewer/isolated/PdfEngines.h"
#include "viewer/Prefetch.h"
#include "viewer/TAcroPDF.h"
#include "viewer/WebBackEnd.h"

#include <QAction>
#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QTreeWidget>

// The window's viewer as the display logic sees it, and the View menu's
// check marks showing the display's options.  The viewer is read when a hook
// runs, so one made or released later is seen as it is then.
struct FormDisplay
{
    std::unique_ptr<DocumentDisplay> display;

    explicit FormDisplay(TForm1 *form)
    {
        DocumentDisplay::Hooks hooks;
        hooks.viewer = [form] { return form->Viewer; };
        hooks.repaint = [form] { form->update(); };
        display = std::make_unique<DocumentDisplay>(std::move(hooks));
        // A load gives the keyboard back to the list.
        QObject::connect(display.get(), &DocumentDisplay::loadStarted, form, [form] { form->Timer1->start(); });
        QObject::connect(display.get(), &DocumentDisplay::optionsChanged, form,
                         [form](const ViewerOptions &options) { showOptions(form, options); });
    }

    static void showOptions(TForm1 *form, const ViewerOptions &options)
    {
        form->ShowToolbar->setChecked(options.toolbar);
        form->ShowScrollbars->setChecked(options.scrollbars);
        QAction *layouts[] = {form->LayoutMode1, form->LayoutMode2, form->LayoutMode3, form->LayoutMode4,
                              form->LayoutMode5};
        for (int i = 0; i < 5; ++i)
            layouts[i]->setChecked(int(options.layout) == i);
        QAction *pages[] = {form->PageMode1, form->PageMode2, form->PageMode3};
        for (int i = 0; i < 3; ++i)
            pages[i]->setChecked(int(options.page) == i);
    }
};

void TForm1::FormDisplayDeleter::operator()(FormDisplay *display) const
{
    delete display;
}

DocumentDisplay &TForm1::Display()
{
    // Start-up makes it in CreateViewer; when start-up ended before that, the
    // first command makes it, without a viewer.
    if (!m_formDisplay)
        m_formDisplay.reset(new FormDisplay(this));
    return *m_formDisplay->display;
}

void TForm1::CreateViewer()
{
    // PDFmode is settled by now (1 only with a web back-end); the back-end
    // is chosen here, once.
    if (PDFmode == 1) {
        const WebBackEnd::View view = m_services.webBackEnd()->makeViewer(ViewerArea);
        WebBrowser = view.browser;
        Viewer = view.viewer;
    }
    if (!Viewer) {
        AcroPDF = new TAcroPDF(m_services.renderService(), ViewerArea);
        AcroPDF->setObjectName(QStringLiteral("AcroPDF"));
        Viewer = AcroPDF;
    }
    PdfViewer *viewer = Viewer;
    PlaceInViewerArea(viewer->widget(), [viewer](const QWidget *widget) { return viewer->ownsDocumentSurface(widget); });
    connect(&viewer->events(), &PdfViewerEvents::entered, this, [this] {
        if (AcroPDF)
            AcroPDFEnter(AcroPDF);
        else
            WebBrowserEnter(&Viewer->events());
    });
    // Moving through the list prepares the current file and the next one,
    // so that Enter shows it at once.
    connect(ListView1, &FileListView::currentRowChanged, this, [this](int current, int previous) {
        if (!Viewer || !ListView1->isVisible())
            return;
        const QStringList paths = prefetchPaths(previous, current, ListView1->model()->rowCount(), [this](int row) {
            const QString path = ListView1->model()->filePath(row);
            return QFileInfo(path).isFile() ? path : QString();
        });
        Viewer->prepare(paths);
    });
    // The options kept so far go to the new viewer.
    Display().setOptions(Display().options());
    connect(&viewer->events(), &PdfViewerEvents::printRequested, this, [this] { guarded([&] { Print1Click(this); }); });
}

DocumentPrinter &TForm1::Printer()
{
    if (!m_printer)
        m_printer = new DocumentPrinter(m_services.engines().factory(), this);
    return *m_printer;
}

void TForm1::Print1Click(QObject *)
{
    Printer().print(Viewer ? Viewer->printSource() : PrintSource{});
}

void TForm1::UnloadDocument()
{
    if (Viewer)
        Viewer->close();
}

void TForm1::ReleaseViewer()
{
    // Let go of the file; from here on the window no longer uses the
    // control, which goes with the window's other controls.
    UnloadDocument();
    Viewer = nullptr;
    AcroPDF = nullptr;
    WebBrowser = nullptr;
}

void TForm1::ReadPDF(const QString &path)
{
    Display().readPdf(path);
}

void TForm1::ShowToolbarClick(QObject *)
{
    ViewerOptions options = Display().options();
    options.toolbar = !options.toolbar;
    Display().setOptions(options);
}

void TForm1::ShowScrollbarsClick(QObject *)
{
    ViewerOptions options = Display().options();
    options.scrollbars = !options.scrollbars;
    Display().setOptions(options);
}

void TForm1::LayoutMode1Click(QObject *Sender)
{
    const QAction *items[] = {LayoutMode1, LayoutMode2, LayoutMode3, LayoutMode4, LayoutMode5};
    ViewerOptions options = Display().options();
    options.layout = LayoutMode::Standard;
    for (int i = 0; i < 5; ++i) {
        if (Sender == items[i])
            options.layout = static_cast<::LayoutMode>(i);
    }
    Display().setOptions(options);
}

void TForm1::PageMode1Click(QObject *Sender)
{
    const QAction *items[] = {PageMode1, PageMode2, PageMode3};
    ViewerOptions options = Display().options();
    options.page = PageMode::DocumentOnly;
    for (int i = 0; i < 3; ++i) {
        if (Sender == items[i])
            options.page = static_cast<::PageMode>(i);
    }
    Display().setOptions(options);
}

void TForm1::DisplayInitializeClick(QObject *)
{
    DocumentDisplay::InitializeSteps steps;
    steps.applyDefaultGeometry = [this] {
        m_formResizeAttached = false;
        struct Reattach {
            bool &flag;
            ~Reattach() { flag = true; }
        } reattach{m_formResizeAttached};
        resize(800, 640);
        TreeView1->setFixedHeight(240);
        Panel1->setFixedWidth(270);
        const QScreen *screen = QGuiApplication::primaryScreen();
        if (screen)
            move(centredOnDesktop(frameGeometry().size(), screen->virtualGeometry()));
    };
    steps.currentDocumentPath = [this] { return CurrentDocument; };
    steps.listRootFolder = [this] { ListPdfFiles(FRootFolder); };
    Display().initializeDisplay(steps);
}

void TForm1::GoHelpClick(QObject *)
{
    Display().showHelp(QCoreApplication::applicationDirPath() + QStringLiteral("/"));
}
