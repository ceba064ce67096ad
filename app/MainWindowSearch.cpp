// The search of the PDFs below the current folder by their text, and the
// index behind it.  The search and the indexer live in browse/; this binds
// them to the window.
#include "app/MainWindow.h"

#include "app/MessageBoxes.h"
#include "app/ProgramServices.h"
#include "app/Session.h"
#include "base/NativeFileNameQt.h"
#include "browse/FileListView.h"
#include "browse/FolderSearch.h"
#include "browse/TextIndexer.h"
#include "viewer/PdfViewer.h"

#include <QFileInfo>
#include <QLabel>
#include <QStatusBar>
#include <QTreeWidget>
#include <QVBoxLayout>

FolderSearch &MainWindow::ensureSearch()
{
    if (m_search)
        return *m_search;
    TextIndexer &indexer = m_services.textIndexer();
    m_search = new FolderSearch(indexer, m_leftPanel);
    // The field between the tree's splitter and the list; the results in the
    // list's place while they are shown.
    auto *left = static_cast<QVBoxLayout *>(m_leftPanel->layout());
    left->insertWidget(left->indexOf(m_fileList), m_search->bar());
    left->addWidget(m_search->results(), 1);
    m_search->setFolder(m_session.currentFolder());

    connect(m_search, &FolderSearch::resultsShown, this, [this](bool shown) {
        m_fileList->setVisible(!shown);
        if (!shown && m_keyboardHome == m_search->results())
            m_keyboardHome = m_fileList;
    });
    connect(m_search, &FolderSearch::openRequested, this, &MainWindow::showSearchHit);
    connect(m_search, &FolderSearch::closed, this, &MainWindow::giveListTheKeyboard);
    connect(&indexer, &TextIndexer::progress, this, [this](int done, int total) {
        // Only while files wait: an index that is current says nothing.
        m_indexProgress->setText(QStringLiteral("索引作成中 %1 / %2").arg(done).arg(total));
        m_indexProgress->setVisible(done < total);
    });
    connect(&indexer, &TextIndexer::stopped, this, [](const QString &reason) {
        QString text = QStringLiteral("ディスクに空きがないため、検索の索引の作成を中止しました。");
        if (!reason.isEmpty())
            text += QStringLiteral("\n(") + reason + QLatin1Char(')');
        MsgWarning(text);
    });
    // Changes reach the index through the session: the folders they name at
    // once, the whole root once the reports have calmed down (what a lost
    // report missed is taken in then).
    connect(&m_session, &Session::changeApplied, this, [this](const sheafline::FolderChange &change) {
        if (m_services.textIndexer().root().isEmpty())
            return;
        for (const auto *name : {&change.path, &change.newPath}) {
            if (!name->isEmpty())
                m_services.textIndexer().changed(sheafline::toQString(*name));
        }
        m_indexSettle.start();
    });
    connect(&m_indexSettle, &QTimer::timeout, this, [this] {
        if (!m_services.textIndexer().root().isEmpty())
            m_services.textIndexer().changed(m_services.textIndexer().root());
    });
    return *m_search;
}

void MainWindow::startTextIndex()
{
    const QString root = m_session.rootFolder();
    if (root.isEmpty())
        return;
    // An index kept from an earlier run is kept current from start-up on;
    // otherwise the first use of the search starts it.  The index file lies
    // in the user's cache folder, a local disk.
    if (!m_search && !QFileInfo::exists(m_services.textIndexFile()))
        return;
    ensureSearch();
    TextIndexer &indexer = m_services.textIndexer();
    if (indexer.root() != root)
        indexer.setRoot(root);
}

void MainWindow::onSearchTriggered()
{
    FolderSearch &search = ensureSearch();
    startTextIndex();
    search.setFolder(m_session.currentFolder());
    search.open();
}

void MainWindow::onForgetIndexTriggered()
{
    if (m_search) {
        if (m_search->isOpen()) {
            m_search->close();
            giveListTheKeyboard();
        }
        m_indexProgress->hide();
    }
    if (m_services.hasTextIndexer() || QFileInfo::exists(m_services.textIndexFile())) {
        m_services.textIndexer().forgetAll();
        m_statusBar->showMessage(QStringLiteral("検索の索引を消去しました"), 5000);
    }
}

void MainWindow::showSearchHit(const QString &path, const QString &findText)
{
    m_session.openDocument(path);
    m_viewer->findWhenShown(findText);
    // The keyboard stays on the results: Down and Enter open the next one.
    m_keyboardHome = m_search->results();
    m_search->results()->setFocus(Qt::OtherFocusReason);
}
