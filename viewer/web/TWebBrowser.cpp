#include "viewer/web/TWebBrowser.h"

#include "viewer/ShownFileWatch.h"
#include "viewer/PdfMessagePanel.h"
#include "viewer/web/TWebDocument.h"
#include "viewer/web/WebBrowserProcess.h"
#include "viewer/web/WebPdfScheme.h"
#include "viewer/web/WebToolbar.h"

#include <QApplication>
#include <QChildEvent>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFocusEvent>
#include <QGridLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QLineEdit>
#include <QMenu>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEngineContextMenuRequest>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>

#include <algorithm>
#include <functional>

namespace {

bool looksLikePdf(const QString &path)
{
    if (QFileInfo(path).suffix().compare(QLatin1String("pdf"), Qt::CaseInsensitive) == 0)
        return true;
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.read(5) == "%PDF-";
}

// The viewer is chatty on the console; only errors are worth passing on.
// The bridge reports how a document fares there too
// ("sheafline:<what> <JSON details>").
class ViewerPage : public QWebEnginePage
{
public:
    using Report = std::function<void(const QString &what, const QJsonObject &details)>;

    ViewerPage(QWebEngineProfile *profile, Report report, QObject *parent)
        : QWebEnginePage(profile, parent), m_report(std::move(report))
    {
    }

protected:
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString &message,
                                  int lineNumber, const QString &sourceID) override
    {
        static const QLatin1String prefix("sheafline:");
        if (message.startsWith(prefix) && WebPdfScheme::isViewerUrl(url())) {
            const qsizetype space = message.indexOf(QLatin1Char(' '));
            if (space > 0)
                m_report(message.mid(prefix.size(), space - prefix.size()),
                         QJsonDocument::fromJson(message.mid(space + 1).toUtf8()).object());
            return;
        }
        if (level == ErrorMessageLevel)
            QWebEnginePage::javaScriptConsoleMessage(level, message, lineNumber, sourceID);
    }

    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override
    {
        // A link in a shown PDF that leads out of the viewer goes to the
        // user's own browser, as a PDF reader's would; the viewer stays.
        if (type == NavigationTypeLinkClicked && isMainFrame && WebPdfScheme::isViewerUrl(this->url())
            && url.scheme() != QLatin1String(WebPdfScheme::name)) {
            QDesktopServices::openUrl(url);
            return false;
        }
        return QWebEnginePage::acceptNavigationRequest(url, type, isMainFrame);
    }

private:
    Report m_report;
};

QString viewerFile(const QUrl &viewerUrl)
{
    return WebPdfScheme::viewerFile(viewerUrl);
}

QString jsonText(const QJsonValue &value)
{
    // A bare string is no JSON document: wrap it and cut the brackets off.
    const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

} // namespace

// The widget the window places: toolbar above, the browser below with the
// message panel over it.  It owns the browser; the browser is told when the
// frame goes first.
class TWebBrowser::Frame : public QWidget
{
public:
    Frame(TWebBrowser *browser, QWidget *parent) : QWidget(parent), m_browser(browser) {}
    ~Frame() override
    {
        if (m_browser)
            m_browser->m_frame = nullptr;
    }
    TWebBrowser *m_browser;
};

TWebBrowser::TWebBrowser(QWidget *parent) : QWebEngineView(static_cast<QWidget *>(nullptr))
{
    qRegisterMetaType<TWebDocument *>();
    m_scheme = new WebPdfScheme(WebPdfScheme::defaultPdfjsRoot(), this);
    connect(this, &TWebBrowser::Enter, &events(), &PdfViewerEvents::entered);
    connect(this, &TWebBrowser::DocumentShown, &events(), &PdfViewerEvents::documentShown);

    m_frame = new Frame(this, parent);
    m_frame->setObjectName(QStringLiteral("webViewerFrame"));
    m_toolbar = new WebToolbar(m_frame);
    auto *area = new QWidget(m_frame);
    auto *stack = new QGridLayout(area);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->addWidget(this, 0, 0);
    m_messagePanel = new PdfMessagePanel(area);
    // Laid over the page, not in place of it: a hidden page would stop
    // drawing (and loading) the next document.
    m_messagePanel->setAutoFillBackground(true);
    m_messagePanel->hide();
    stack->addWidget(m_messagePanel, 0, 0);
    auto *column = new QVBoxLayout(m_frame);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_toolbar);
    column->addWidget(area, 1);

    // The user's entry into the toolbar or the panel is an entry into the viewer.
    for (QWidget *w : m_frame->findChildren<QWidget *>()) {
        if (w != this && !isAncestorOf(w) && w->focusPolicy() != Qt::NoFocus)
            w->installEventFilter(this);
    }

    connect(m_toolbar, &WebToolbar::stepRequested, this,
            [this](int delta) { callViewer(QStringLiteral("step(%1)").arg(delta)); });
    connect(m_toolbar, &WebToolbar::pageRequested, this,
            [this](int page) { callViewer(QStringLiteral("page(%1)").arg(page)); });
    connect(m_toolbar, &WebToolbar::zoomByRequested, this,
            [this](double factor) { callViewer(QStringLiteral("zoomBy(%1)").arg(factor)); });
    connect(m_toolbar, &WebToolbar::zoomRequested, this,
            [this](double scale) { callViewer(QStringLiteral("zoom(%1)").arg(scale)); });
    connect(m_toolbar, &WebToolbar::fitRequested, this,
            [this](const QString &mode) { callViewer(QStringLiteral("zoom(%1)").arg(jsonText(mode))); });
    connect(m_toolbar, &WebToolbar::rotateRequested, this, [this] { callViewer(QStringLiteral("rotate()")); });
    connect(m_toolbar, &WebToolbar::printRequested, &events(), &PdfViewerEvents::printRequested);
    connect(m_toolbar, &WebToolbar::findRequested, this, [this](const QString &text, bool previous) {
        callViewer(QStringLiteral("find(%1, %2)").arg(jsonText(text), previous ? QStringLiteral("true")
                                                                                : QStringLiteral("false")));
    });

    connect(m_messagePanel, &PdfMessagePanel::passwordEntered, this, [this](const QString &password) {
        m_typedPassword = password;
        callViewer(QStringLiteral("password(%1)").arg(jsonText(password)));
    });
    connect(m_messagePanel, &PdfMessagePanel::passwordRefused, this, [this] {
        // The viewer's request stays unanswered; the next document drops it.
        showMessage(PdfMessagePanel::passwordRefusedText(m_document ? m_document->src() : QString()), false);
    });

    m_fileWatch = new ShownFileWatch(this);
    connect(m_fileWatch, &ShownFileWatch::changed, this, &TWebBrowser::reloadShownFile);
}

PrintSource TWebBrowser::printSource() const
{
    // Printed through the render engines, not the web engine: the shown file
    // as it is on disk, with the password the viewer opened it with.
    if (!m_document || !m_document->isPdf() || showsMessage())
        return {};
    return {m_document->src(), m_password, m_shownPage};
}

TWebBrowser::~TWebBrowser()
{
    // Deleted by itself (not with its frame): out of the frame first, then
    // the frame goes too.
    if (m_frame) {
        Frame *frame = std::exchange(m_frame, nullptr);
        frame->m_browser = nullptr;
        setParent(nullptr);
        delete frame;
    }
    // The page must go before its profile.
    delete m_document;
    delete m_page;
    m_page = nullptr;
}

QWidget *TWebBrowser::widget()
{
    return m_frame ? static_cast<QWidget *>(m_frame) : this;
}

bool TWebBrowser::showsMessage() const
{
    return !m_messagePanel->isHidden();
}

void TWebBrowser::findWhenShown(const QString &text)
{
    // Shown already: a prepared document comes on screen at once.
    if (m_document && m_document->isPdf() && m_shownPdf && !showsMessage())
        find(text);
    else
        m_findWhenShown = text;
}

void TWebBrowser::find(const QString &text)
{
    m_toolbar->findEdit()->setText(text);
    callViewer(QStringLiteral("find(%1, false)").arg(jsonText(text)));
}

void TWebBrowser::callViewer(const QString &call)
{
    if (m_page && m_viewerUp)
        m_page->runJavaScript(QStringLiteral("window.sheafline && window.sheafline.%1").arg(call));
}

void TWebBrowser::showMessage(const QString &text, bool askPassword)
{
    m_messagePanel->showMessage(text, askPassword);
    m_messagePanel->show();
    m_messagePanel->raise();
}

void TWebBrowser::hidePanel()
{
    if (m_messagePanel->isHidden())
        return;
    m_messagePanel->returnFocus();
    m_messagePanel->showMessage(QString(), false);
    m_messagePanel->hide();
}

void TWebBrowser::startEngine()
{
    if (m_page)
        return;
    prepareWebBrowserProcess();
    // Off the record: no cache, cookies or local storage left on disk.
    m_profile = new QWebEngineProfile(this);
    m_profile->installUrlSchemeHandler(WebPdfScheme::name, m_scheme);
    m_page = new ViewerPage(
        m_profile, [this](const QString &what, const QJsonObject &details) { onViewerReport(what, details); },
        this);
    m_page->settings()->setAttribute(QWebEngineSettings::FocusOnNavigationEnabled, false);
    m_page->settings()->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    m_page->settings()->setAttribute(QWebEngineSettings::PdfViewerEnabled, false);
    setPage(m_page);
    connect(m_page, &QWebEnginePage::loadingChanged, this, &TWebBrowser::onLoadingChanged);
    // A renderer that died takes the viewer (and what it prepared) with it:
    // the next PDF loads it anew.
    connect(m_page, &QWebEnginePage::renderProcessTerminated, this, [this] {
        m_viewerUp = false;
        for (Preparation &preparation : m_prepared)
            preparation.inPage = false;
    });
    watchChildren();
}

void TWebBrowser::load(const QString &path, const FileStamp &stamp)
{
    navigateTo(path, &stamp);
}

void TWebBrowser::Navigate(const QString &url)
{
    navigateTo(url, nullptr);
}

void TWebBrowser::showPending(const QString &path)
{
    // The page below keeps what it shows (a page hidden would stop drawing);
    // the file of the document before is not held, and no longer followed.
    m_toolbar->clear();
    m_findWhenShown.clear();
    m_shownPdf = false;
    m_fileWatch->watch(QString());
    m_typedPassword.clear();
    m_password.clear();
    m_shownPage = -1;
    showMessage(PdfMessagePanel::pendingText(path), false);
}

void TWebBrowser::showCannotShow(const QString &path, PdfOpenStatus why)
{
    showPending(path);
    showMessage(PdfMessagePanel::cannotShowText(why, path), false);
    Q_EMIT DocumentShown(m_document, false);
}

void TWebBrowser::applyOptions(const ViewerOptions &options)
{
    m_options = options;
    // The toolbar is the browser's own, outside the page: it changes at
    // once, and no option the page takes resets it.
    m_toolbar->setVisible(options.toolbar);
    if (m_document)
        m_document->applyOptions(options);
}

void TWebBrowser::navigateTo(const QString &url, const FileStamp *stamp)
{
    // Every load starts clean: nothing of the document before stays over it.
    hidePanel();
    m_toolbar->clear();
    m_findWhenShown.clear();
    m_shownPdf = false;
    m_fileWatch->watch(QString());
    m_typedPassword.clear();
    m_password.clear();
    m_shownPage = -1;
    if (url.isEmpty()) {
        replaceDocument(nullptr);
        m_prepared.clear();
        m_scheme->releaseDocuments();
        m_viewerUp = false;
        if (m_page)
            m_page->setUrl(QUrl(QStringLiteral("about:blank")));
        return;
    }
    if (!m_page && url == QLatin1String("about:blank")) {
        // The engine has shown nothing yet and an empty page is what it
        // shows: no need to start it (the back-end of mode 0 only ever gets this).
        auto *blank = new TWebDocument(nullptr, QUrl(url), QString(), this);
        replaceDocument(blank);
        blank->setLoaded(true);
        QMetaObject::invokeMethod(this, [this, blank] {
            if (m_document == blank)
                Q_EMIT DocumentComplete(blank);
        }, Qt::QueuedConnection);
        return;
    }
    startEngine();
    // Only the document shown now (and those prepared) stay reachable through the scheme.
    if (m_document && m_document->isPdf())
        m_scheme->releaseDocument(m_document->url());
    QUrl target;
    QString pdfPath;
    const QUrl asUrl(url);
    // A file the caller looked up is shown through the viewer, which says
    // when it is no PDF; otherwise it is looked at here.
    const bool isPath = stamp || asUrl.scheme().isEmpty() || QFileInfo::exists(url);
    if (isPath) {
        if (m_scheme->available() && (stamp || looksLikePdf(url))) {
            pdfPath = QFileInfo(url).absoluteFilePath();
            target = takePrepared(pdfPath, stamp ? *stamp : FileStamp::of(pdfPath));
            if (target.isEmpty())
                target = m_scheme->addDocument(pdfPath);
        } else {
            target = QUrl::fromLocalFile(url);
        }
    } else {
        target = QUrl(url);
    }
    auto *document = new TWebDocument(m_page, target, pdfPath, this);
    replaceDocument(document);
    if (m_options)
        document->applyOptions(*m_options);
    if (document->isPdf()) {
        if (stamp)
            m_fileWatch->watch(pdfPath, *stamp);
        else
            m_fileWatch->watch(pdfPath);
    }
    if (document->isPdf() && m_viewerUp) {
        // The viewer is up already: it opens the next document itself (only
        // shows it, when it has prepared it).
        document->setLoaded(true);
        m_page->runJavaScript(QStringLiteral("window.sheafline.open(%1)").arg(jsonText(viewerFile(target))));
        return;
    }
    m_viewerUp = false;
    m_page->setUrl(target);
}

QUrl TWebBrowser::takePrepared(const QString &path, const FileStamp &now)
{
    for (qsizetype i = 0; i < m_prepared.size(); ++i) {
        if (m_prepared.at(i).path != path)
            continue;
        const Preparation preparation = m_prepared.takeAt(i);
        // Bytes still being read are not used; the page reads the file itself.
        if (!preparation.read
            || (now.modifiedMs == preparation.stamp.modifiedMs && now.size == preparation.stamp.size))
            return preparation.url;
        // Changed since it was read: show it afresh.
        dropPreparation(preparation);
        sendPreparations();
        return {};
    }
    return {};
}

QUrl TWebBrowser::preparedUrl(const QString &path) const
{
    const QString absolute = QFileInfo(path).absoluteFilePath();
    for (const Preparation &preparation : m_prepared) {
        if (preparation.path == absolute)
            return preparation.url;
    }
    return {};
}

void TWebBrowser::prepare(const QStringList &paths)
{
    QList<Preparation> kept;
    for (const QString &given : paths) {
        if (!m_scheme->available() || given.isEmpty())
            continue;
        const QString path = QFileInfo(given).absoluteFilePath();
        if (std::any_of(kept.cbegin(), kept.cend(), [&](const Preparation &p) { return p.path == path; }))
            continue;
        const auto known = std::find_if(m_prepared.begin(), m_prepared.end(),
                                        [&](const Preparation &p) { return p.path == path; });
        if (known != m_prepared.end()) {
            kept << *known;
            m_prepared.erase(known);
            continue;
        }
        Preparation preparation;
        preparation.path = path;
        preparation.url = m_scheme->addDocument(path);
        kept << preparation;
        // Looked at and read in the background (a file that is no PDF is
        // left out then); the answer comes back on this thread, and only
        // while this browser and the preparation still exist.
        QPointer<TWebBrowser> self(this);
        QThreadPool::globalInstance()->start([self, path, url = preparation.url] {
            const FileStamp stamp = FileStamp::of(path);
            const bool pdf = stamp.isFile() && looksLikePdf(path);
            QFile file(path);
            QByteArray bytes;
            const bool ok = pdf && file.open(QIODevice::ReadOnly);
            if (ok)
                bytes = file.readAll();
            file.close();
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self, url, bytes = std::move(bytes), stamp, ok, pdf]() mutable {
                    if (self)
                        self->onRead(url, ok ? std::move(bytes) : QByteArray(), ok ? stamp : FileStamp(), pdf);
                },
                Qt::QueuedConnection);
        });
    }
    for (const Preparation &dropped : std::as_const(m_prepared))
        dropPreparation(dropped);
    m_prepared = kept;
    sendPreparations();
}

void TWebBrowser::dropPreparation(const Preparation &preparation)
{
    m_scheme->releaseDocument(preparation.url);
}

void TWebBrowser::onRead(const QUrl &url, QByteArray bytes, const FileStamp &stamp, bool pdf)
{
    const auto it = std::find_if(m_prepared.begin(), m_prepared.end(),
                                 [&](const Preparation &p) { return p.url == url; });
    // Dropped, or shown already (the viewer then read the file itself).
    if (it == m_prepared.end())
        return;
    if (!pdf) {
        dropPreparation(*it);
        m_prepared.erase(it);
        return;
    }
    if (!stamp.exists) {
        Q_EMIT Prepared(it->path, false);
        return;
    }
    m_scheme->setDocumentBytes(url, std::move(bytes));
    it->read = true;
    it->stamp = stamp;
    if (m_viewerUp)
        sendPreparations();
    else
        Q_EMIT Prepared(it->path, false); // no viewer page to parse it (yet)
}

void TWebBrowser::sendPreparations()
{
    if (!m_page || !m_viewerUp)
        return;
    QJsonArray files;
    for (Preparation &preparation : m_prepared) {
        if (!preparation.read)
            continue;
        files.append(viewerFile(preparation.url));
        preparation.inPage = true;
    }
    m_page->runJavaScript(QStringLiteral("window.sheafline && window.sheafline.prepare(%1)").arg(jsonText(files)));
}

TWebDocument *TWebBrowser::Document() const
{
    return m_document;
}

void TWebBrowser::replaceDocument(TWebDocument *document)
{
    if (m_document) {
        m_document->setLoaded(false);
        // A caller may still hold the old document (a signal that names it).
        m_document->deleteLater();
    }
    m_document = document;
}

void TWebBrowser::onLoadingChanged(const QWebEngineLoadingInfo &info)
{
    // Whatever else the page starts to load replaces the viewer; any page
    // load ends what the page had prepared.
    if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus) {
        if (!WebPdfScheme::isViewerUrl(info.url()))
            m_viewerUp = false;
        for (Preparation &preparation : m_prepared)
            preparation.inPage = false;
    }
    if (!m_document || info.url() != m_document->url())
        return;
    if (info.status() == QWebEngineLoadingInfo::LoadSucceededStatus
        || info.status() == QWebEngineLoadingInfo::LoadFailedStatus) {
        const bool ok = info.status() == QWebEngineLoadingInfo::LoadSucceededStatus;
        m_document->setLoaded(ok);
        m_viewerUp = ok && m_document->isPdf();
        // A new viewer page prepares what the old one had.
        if (m_viewerUp)
            sendPreparations();
        // A PDF is complete when the viewer has opened it (onViewerReport).
        if (!m_viewerUp)
            Q_EMIT DocumentComplete(m_document);
    }
}

void TWebBrowser::onViewerReport(const QString &what, const QJsonObject &details)
{
    const QString file = details.value(QLatin1String("file")).toString();
    if (what == QLatin1String("prepared") || what == QLatin1String("unprepared")) {
        for (const Preparation &preparation : std::as_const(m_prepared)) {
            if (preparation.inPage && viewerFile(preparation.url) == file) {
                Q_EMIT Prepared(preparation.path, what == QLatin1String("prepared"));
                break;
            }
        }
        return;
    }
    if (!m_document || !m_document->isPdf() || viewerFile(m_document->url()) != file)
        return;
    TWebDocument *document = m_document;
    // The viewer speaks of the document shown now: it is up, whatever the
    // engine said of the load (its word on a page that finished loading may
    // still carry the address of the document before).
    if (!m_viewerUp && (what == QLatin1String("loaded") || what == QLatin1String("failed")
                        || what == QLatin1String("password"))) {
        m_viewerUp = true;
        sendPreparations();
    }
    if (what == QLatin1String("loaded")) {
        // The password typed last (if any) is the one the document opened with.
        m_password = m_typedPassword;
        hidePanel();
        Q_EMIT DocumentComplete(document);
    } else if (what == QLatin1String("shown")) {
        m_shownPdf = true;
        if (!m_findWhenShown.isEmpty())
            find(std::exchange(m_findWhenShown, QString()));
        Q_EMIT DocumentShown(document, true);
    } else if (what == QLatin1String("failed") || what == QLatin1String("password")) {
        m_toolbar->clear();
        m_findWhenShown.clear();
        if (what == QLatin1String("failed"))
            showMessage(PdfMessagePanel::cannotShowText(m_scheme->readFailure(document->url()).value_or(PdfOpenStatus::InvalidFormat),
                                                        document->src()),
                        false);
        else if (details.value(QLatin1String("wrong")).toBool())
            showMessage(PdfMessagePanel::wrongPasswordText(), true);
        else
            showMessage(PdfMessagePanel::passwordWantedText(document->src()), true);
        Q_EMIT DocumentComplete(document);
        if (m_document == document)
            Q_EMIT DocumentShown(document, false);
    } else if (what == QLatin1String("view")) {
        m_shownPage = details.value(QLatin1String("page")).toInt() - 1;
        m_toolbar->showView(details.value(QLatin1String("page")).toInt(), details.value(QLatin1String("pages")).toInt(),
                            details.value(QLatin1String("zoom")).toInt());
    } else if (what == QLatin1String("found")) {
        constexpr int pending = 3; // pdf.js FindState.PENDING
        m_toolbar->showFindResult(details.value(QLatin1String("state")).toInt() == pending,
                                  details.value(QLatin1String("current")).toInt(),
                                  details.value(QLatin1String("total")).toInt());
    } else if (what == QLatin1String("findkey")) {
        // Ctrl+F in the page: to the search field, when the toolbar is shown.
        if (m_toolbar->isVisible()) {
            m_toolbar->findEdit()->setFocus(Qt::ShortcutFocusReason);
            m_toolbar->findEdit()->selectAll();
        }
    }
}

void TWebBrowser::reloadShownFile(const QString &path)
{
    if (!m_document || m_document->src() != path || !m_page)
        return;
    // The file as it is now, under a new number: the viewer reads it afresh
    // and shows it at the place the old version stood (or says why it cannot).
    m_scheme->releaseDocument(m_document->url());
    const QUrl target = m_scheme->addDocument(path);
    m_document->setUrl(target);
    if (m_viewerUp) {
        m_page->runJavaScript(QStringLiteral("window.sheafline.reload(%1)").arg(jsonText(viewerFile(target))));
    } else {
        m_document->setLoaded(false);
        m_page->setUrl(target);
    }
}

bool TWebBrowser::isDocumentSurface(const QWidget *widget)
{
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        if (qobject_cast<const TWebBrowser *>(w))
            return true;
    }
    return false;
}

bool TWebBrowser::event(QEvent *event)
{
    // The engine creates the widget that receives input (and keyboard focus)
    // itself, and anew after a renderer change: watch every child.
    if (event->type() == QEvent::ChildAdded || event->type() == QEvent::ChildPolished)
        watchChildren();
    if (event->type() == QEvent::FocusIn)
        eventFilter(this, event);
    return QWebEngineView::event(event);
}

void TWebBrowser::showEvent(QShowEvent *event)
{
    // Shown, the view would make a page of the default profile for itself;
    // it gets ours instead.
    startEngine();
    QWebEngineView::showEvent(event);
}

void TWebBrowser::watchChildren()
{
    for (QWidget *child : findChildren<QWidget *>()) {
        child->removeEventFilter(this);
        child->installEventFilter(this);
    }
}

bool TWebBrowser::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::FocusIn) {
        switch (static_cast<QFocusEvent *>(event)->reason()) {
        case Qt::MouseFocusReason:
        case Qt::TabFocusReason:
        case Qt::BacktabFocusReason:
        case Qt::ShortcutFocusReason:
            Q_EMIT Enter();
            break;
        default:
            break;
        }
    }
    return QWebEngineView::eventFilter(watched, event);
}

QMenu *TWebBrowser::createViewerContextMenu()
{
    // The engine's own menu is in English and offers browser things (back,
    // reload, page source) that have no place in a document view.
    auto *menu = new QMenu(this);
    const QWebEngineContextMenuRequest *request = lastContextMenuRequest();
    QWebEnginePage *page = this->page();
    QAction *copy = menu->addAction(QStringLiteral("コピー"), page, [page] { page->triggerAction(QWebEnginePage::Copy); });
    copy->setEnabled(request && !request->selectedText().isEmpty());
    if (request && request->linkUrl().isValid()) {
        menu->addAction(QStringLiteral("リンクのアドレスをコピー"), page,
                        [page] { page->triggerAction(QWebEnginePage::CopyLinkToClipboard); });
    }
    menu->addSeparator();
    menu->addAction(QStringLiteral("すべて選択"), page, [page] { page->triggerAction(QWebEnginePage::SelectAll); });
    return menu;
}

void TWebBrowser::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = createViewerContextMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}
