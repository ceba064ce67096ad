// The search of the PDFs below the current folder by their text, and the
// index behind it.  The search and the indexer live in browse/; this binds
// them to the window.
#include "app/Unit1.h"

#include "app/MessageBoxes.h"
#include "app/ProgramServices.h"
#include "browse/FileListView.h"
#include "browse/FolderSearch.h"
#include "browse/TextIndexer.h"
#include "viewer/PdfViewer.h"

#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QStatusBar>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

FolderSearch &TForm1::EnsureSearch()
{
    if (m_search)
        return *m_search;
    TextIndexer &indexer = m_services.textIndexer();
    m_search = new FolderSearch(indexer, Panel1);
    // The field between the tree's splitter and the list; the results in the
    // list's place while they are shown.
    auto *left = static_cast<QVBoxLayout *>(Panel1->layout());
    left->insertWidget(left->indexOf(ListView1), m_search->bar());
    left->addWidget(m_search->results(), 1);
    m_search->setFolder(CurrentFolder);

    connect(m_search, &FolderSearch::resultsShown, this, [this](bool shown) {
        ListView1->setVisible(!shown);
        if (!shown && AFocusControl == m_search->results())
            AFocusControl = ListView1;
    });
    connect(m_search, &FolderSearch::openRequested, this, [this](const QString &path, const QString &findText) {
        guarded([&] { OpenSearchHit(path, findText); });
    });
    connect(m_search, &FolderSearch::closed, this, [this] {
        AFocusControl = ListView1;
        ListView1->setFocus(Qt::OtherFocusReason);
    });
    connect(&indexer, &TextIndexer::progress, this, [this](int done, int total) {
        // Only while files wait: an index that is current says nothing.
        IndexProgress->setText(QStringLiteral("索引作成中 %1 / %2").arg(done).arg(total));
        IndexProgress->setVisible(done < total);
    });
    connect(&indexer, &TextIndexer::stopped, this, [](const QString &reason) {
        QString text = QStringLiteral("ディスクに空きがないため、検索の索引の作成を中止しました。");
        if (!reason.isEmpty())
            text += QStringLiteral("\n(") + reason + QLatin1Char(')');
        MsgWarning(text);
    });
    return *m_search;
}

void TForm1::StartTextIndex()
{
    if (FRootFolder.isEmpty())
        return;
    // An index kept from an earlier run is kept current from start-up on;
    // otherwise the first use of the search starts it.
    if (!m_search && !QFileInfo::exists(m_services.textIndexFile()))
        return;
    EnsureSearch();
    TextIndexer &indexer = m_services.textIndexer();
    if (indexer.root() != FRootFolder)
        indexer.setRoot(FRootFolder);
}

void TForm1::SearchFolderClick(QObject *)
{
    FolderSearch &search = EnsureSearch();
    StartTextIndex();
    search.setFolder(CurrentFolder);
    search.open();
}

void TForm1::ForgetIndexClick(QObject *)
{
    if (m_search) {
        if (m_search->isOpen()) {
            m_search->close();
            AFocusControl = ListView1;
            ListView1->setFocus(Qt::OtherFocusReason);
        }
        IndexProgress->hide();
    }
    if (m_services.hasTextIndexer() || QFileInfo::exists(m_services.textIndexFile())) {
        m_services.textIndexer().forgetAll();
        StatusBar1->showMessage(QStringLiteral("検索の索引を消去しました"), 5000);
    }
}

void TForm1::OpenSearchHit(const QString &path, const QString &findText)
{
    SetCurrentDocument(path);
    ReadPDF(CurrentDocument);
    if (Viewer)
        Viewer->findWhenShown(findText);
    // The keyboard stays on the results: Down and Enter open the next one.
    if (m_search) {
        AFocusControl = m_search->results();
        m_search->results()->setFocus(Qt::OtherFocusReason);
    }
}

void TForm1::SearchFolderChanged(const sheafline::FolderChange &change)
{
    if (!m_services.hasTextIndexer() || m_services.textIndexer().root().isEmpty())
        return;
    // A report names the items that changed; the indexer walks their folders.
    m_services.textIndexer().changed(change);
    // The watcher stops while the window rebuilds tree and list after a
    // report, and what changes meanwhile is not reported: a walk of the whole
    // root once the reports have calmed down takes that in too.
    if (!m_indexSettle) {
        m_indexSettle = new QTimer(this);
        m_indexSettle->setSingleShot(true);
        m_indexSettle->setInterval(1000);
        connect(m_indexSettle, &QTimer::timeout, this, [this] {
            if (m_services.hasTextIndexer() && !m_services.textIndexer().root().isEmpty())
                m_services.textIndexer().changed(m_services.textIndexer().root());
        });
    }
    m_indexSettle->start();
}
