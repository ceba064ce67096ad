#pragma once

#include "viewer/ViewerOptions.h"

#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QUrl>

class QWebEnginePage;

// The document object of the web-browser back-end: the page one navigation
// of TWebBrowser shows.  Created and owned by TWebBrowser, replaced (and
// deleted later) by the next navigation; UI thread only.
//
// For a PDF shown by the pdf.js viewer the document takes the viewer
// options that live in the page (layout, page mode, scroll bars; the
// toolbar is the browser's, outside the page): they are recorded and sent
// into the page, at once when the page is up and again when its load
// finishes, so options set on a document that is still loading are not lost.
class TWebDocument : public QObject
{
    Q_OBJECT
public:
    // pdfPath: the document shown by the viewer page at url, or empty for
    // any other page.
    TWebDocument(QWebEnginePage *page, QUrl url, QString pdfPath, QObject *parent = nullptr);

    QUrl url() const { return m_url; }
    // The viewer URL of a new version of the same file (the browser reloads
    // it in place when the file changes on disk).
    void setUrl(const QUrl &url) { m_url = url; }
    bool isPdf() const { return !m_pdfPath.isEmpty(); }
    bool isLoaded() const { return m_loaded; }
    // The PDF's path; empty for another page.
    QString src() const { return m_pdfPath; }

    // Called by TWebBrowser when the page's load has finished.
    void setLoaded(bool ok);

    // The options of the page (nothing for a page that is no PDF).
    void applyOptions(const ViewerOptions &options);

private:
    void push();

    QPointer<QWebEnginePage> m_page;
    QUrl m_url;
    QString m_pdfPath;
    QJsonObject m_wanted;
    bool m_loaded = false;
};
