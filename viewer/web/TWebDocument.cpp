#include "viewer/web/TWebDocument.h"

#include <QJsonDocument>
#include <QWebEnginePage>

namespace {

// The bridge's names of the options (viewer/web/bridge.js).
QString bridgeLayout(LayoutMode mode)
{
    switch (mode) {
    case LayoutMode::SinglePage: return QStringLiteral("SinglePage");
    case LayoutMode::OneColumn: return QStringLiteral("OneColumn");
    case LayoutMode::TwoColumnLeft: return QStringLiteral("TwoColumnLeft");
    case LayoutMode::TwoColumnRight: return QStringLiteral("TwoColumnRight");
    case LayoutMode::Standard: break;
    }
    return QStringLiteral("DontCare");
}

QString bridgePageMode(PageMode mode)
{
    switch (mode) {
    case PageMode::Bookmarks: return QStringLiteral("bookmarks");
    case PageMode::Thumbnails: return QStringLiteral("thumbs");
    case PageMode::DocumentOnly: break;
    }
    return QStringLiteral("none");
}

} // namespace

TWebDocument::TWebDocument(QWebEnginePage *page, QUrl url, QString pdfPath, QObject *parent)
    : QObject(parent), m_page(page), m_url(std::move(url)), m_pdfPath(std::move(pdfPath))
{
}

void TWebDocument::setLoaded(bool ok)
{
    m_loaded = ok;
    if (ok)
        push();
}

void TWebDocument::applyOptions(const ViewerOptions &options)
{
    if (!isPdf())
        return;
    m_wanted.insert(QStringLiteral("layout"), bridgeLayout(options.layout));
    m_wanted.insert(QStringLiteral("pageMode"), bridgePageMode(options.page));
    m_wanted.insert(QStringLiteral("scrollbars"), options.scrollbars);
    // Before the page is up a script would land in the previous page; the
    // whole state goes in when the load finishes instead.
    if (m_loaded)
        push();
}

void TWebDocument::push()
{
    if (!m_page || m_wanted.isEmpty())
        return;
    const QString state = QString::fromUtf8(QJsonDocument(m_wanted).toJson(QJsonDocument::Compact));
    m_page->runJavaScript(QStringLiteral("window.sheafline && window.sheafline.apply(%1)").arg(state));
}
