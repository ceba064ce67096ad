// The viewer of the main window: made once for the session's back-end, the
// viewer options of the 表示 menu, the help document and printing.  The logic
// lives in viewer/ (DocumentDisplay, and the back-ends behind PdfViewer).
#include "app/MainWindow.h"

#include "app/MainWindow_p.h"
#include "app/ProgramServices.h"
#include "app/Session.h"
#include "browse/FileListModel.h"
#include "browse/FileListView.h"
#include "viewer/DocumentDisplay.h"
#include "viewer/DocumentPrinter.h"
#include "viewer/Prefetch.h"
#include "viewer/TAcroPDF.h"
#include "viewer/WebBackEnd.h"
#include "viewer/isolated/PdfEngines.h"

#include <QApplication>
#include <QCoreApplication>
#include <QGridLayout>
#include <QLabel>
#include <QGuiApplication>
#include <QScreen>
#include <QTreeWidget>

void MainWindow::createViewer()
{
    // The back-end is the session's, chosen once by the program's start.
    if (m_session.backEnd() == Session::BackEnd::Web && m_services.webBackEnd())
        m_viewer = m_services.webBackEnd()->makeViewer(m_viewerArea).viewer;
    if (!m_viewer) {
        auto *builtIn = new TAcroPDF(m_services.renderService(), m_viewerArea);
        builtIn->setObjectName(QStringLiteral("pdfView"));
        m_viewer = builtIn;
    }
    QWidget *control = m_viewer->widget();
    control->setParent(m_viewerArea);
    static_cast<QGridLayout *>(m_viewerArea->layout())->addWidget(control, 0, 0);
    control->raise();

    // Entering the viewer (a click or Tab) ends the keyboard's return to the list.
    connect(&m_viewer->events(), &PdfViewerEvents::entered, this, [this] { m_keyboardReturns = false; });
    connect(&m_viewer->events(), &PdfViewerEvents::printRequested, this, &MainWindow::onPrintTriggered);
    // Moving through the list prepares the current file and the next one,
    // so that Enter shows it at once.  Rows that are folders are left out;
    // the files themselves are looked at by the render service's workers.
    connect(m_fileList, &FileListView::currentRowChanged, this, [this](int current, int previous) {
        if (!m_fileList->isVisible())
            return;
        FileListModel *model = m_fileList->model();
        m_viewer->prepare(prefetchPaths(previous, current, model->rowCount(), [model](int row) {
            return model->isFolder(row) ? QString() : model->filePath(row);
        }));
    });

    m_display = std::make_unique<ViewMenuDisplay>();
    DocumentDisplay::Hooks hooks;
    hooks.viewer = [this] { return m_viewer; };
    hooks.repaint = [this] { update(); };
    m_display->display = std::make_unique<DocumentDisplay>(std::move(hooks));
    // A load gives the keyboard back to the list; the renderer may hold it
    // already (the user was in the viewer when a menu command loaded a
    // document): it goes back now.
    connect(m_display->display.get(), &DocumentDisplay::loadStarted, this, [this] {
        m_keyboardReturns = true;
        onFocusChanged(nullptr, QApplication::focusWidget());
    });
    connect(m_display->display.get(), &DocumentDisplay::optionsChanged, this, &MainWindow::showViewerOptions);
    showViewerOptions(display().options());
}

void MainWindow::showViewerOptions(const ViewerOptions &options)
{
    m_toolbarAction->setChecked(options.toolbar);
    m_scrollbarsAction->setChecked(options.scrollbars);
    for (int i = 0; i < 5; ++i)
        m_layoutModeActions[i]->setChecked(int(options.layout) == i);
    for (int i = 0; i < 3; ++i)
        m_pageModeActions[i]->setChecked(int(options.page) == i);
}

DocumentDisplay &MainWindow::display()
{
    return *m_display->display;
}

DocumentPrinter &MainWindow::printer()
{
    if (!m_printer)
        m_printer = new DocumentPrinter(m_services.engines().factory(), this);
    return *m_printer;
}

void MainWindow::onPrintTriggered()
{
    printer().print(m_viewer->printSource());
}

void MainWindow::onDocumentOpened(const QString &path)
{
    m_statusPanels[int(StatusPanel::Document)]->setText(path);
    display().readPdf(path);
}

void MainWindow::onToolbarTriggered()
{
    ViewerOptions options = display().options();
    options.toolbar = !options.toolbar;
    display().setOptions(options);
}

void MainWindow::onScrollbarsTriggered()
{
    ViewerOptions options = display().options();
    options.scrollbars = !options.scrollbars;
    display().setOptions(options);
}

void MainWindow::onLayoutModeTriggered(int mode)
{
    ViewerOptions options = display().options();
    options.layout = LayoutMode(mode - 1);
    display().setOptions(options);
}

void MainWindow::onPageModeTriggered(int mode)
{
    ViewerOptions options = display().options();
    options.page = PageMode(mode - 1);
    display().setOptions(options);
}

void MainWindow::onResetDisplayTriggered()
{
    DocumentDisplay::InitializeSteps steps;
    steps.applyDefaultGeometry = [this] {
        resize(800, 640);
        m_folderTree->setFixedHeight(240);
        m_leftPanel->setFixedWidth(270);
        if (const QScreen *screen = QGuiApplication::primaryScreen())
            move(centredOnDesktop(frameGeometry().size(), screen->virtualGeometry()));
    };
    steps.currentDocumentPath = [this] { return m_session.currentDocument(); };
    steps.listRootFolder = [this] { m_session.listPdfFiles(m_session.rootFolder()); };
    display().initializeDisplay(steps);
}

void MainWindow::onHelpTriggered()
{
    display().showHelp(QCoreApplication::applicationDirPath() + QStringLiteral("/"));
}
