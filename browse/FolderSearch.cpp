#include "browse/FolderSearch.h"

#include "browse/TextIndexer.h"

#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

constexpr int typingPauseMs = 150;
constexpr int refreshMs = 500;
constexpr int pathRole = Qt::UserRole;
constexpr int findRole = Qt::UserRole + 1;

} // namespace

FolderSearch::FolderSearch(TextIndexer &indexer, QWidget *parent) : QObject(parent), m_indexer(indexer)
{
    m_bar = new QWidget(parent);
    m_bar->setObjectName(QStringLiteral("SearchBar"));
    auto *layout = new QVBoxLayout(m_bar);
    layout->setContentsMargins(0, 2, 0, 2);
    layout->setSpacing(1);
    m_edit = new QLineEdit(m_bar);
    m_edit->setObjectName(QStringLiteral("SearchEdit"));
    m_edit->setPlaceholderText(QStringLiteral("フォルダ内を検索"));
    m_edit->setClearButtonEnabled(true);
    m_note = new QLabel(m_bar);
    m_note->setObjectName(QStringLiteral("SearchNote"));
    layout->addWidget(m_edit);
    layout->addWidget(m_note);
    m_bar->hide();

    m_results = new QTreeWidget(parent);
    m_results->setObjectName(QStringLiteral("SearchResults"));
    m_results->setColumnCount(3);
    m_results->setHeaderLabels({QStringLiteral("ファイル名"), QStringLiteral("件数"), QStringLiteral("フォルダ")});
    m_results->setRootIsDecorated(false);
    m_results->setUniformRowHeights(true);
    m_results->setSelectionMode(QAbstractItemView::SingleSelection);
    m_results->setAllColumnsShowFocus(true);
    m_results->header()->setStretchLastSection(true);
    m_results->setColumnWidth(0, 140);
    m_results->setColumnWidth(1, 40);
    m_results->hide();

    m_typing = new QTimer(this);
    m_typing->setSingleShot(true);
    m_typing->setInterval(typingPauseMs);
    m_refresh = new QTimer(this);
    m_refresh->setSingleShot(true);
    m_refresh->setInterval(refreshMs);

    connect(m_edit, &QLineEdit::textChanged, this, [this] { m_typing->start(); });
    connect(m_typing, &QTimer::timeout, this, &FolderSearch::runQuery);
    connect(m_refresh, &QTimer::timeout, this, [this] {
        if (showsResults())
            runQuery();
    });
    connect(&m_indexer, &TextIndexer::indexChanged, this, [this] {
        if (showsResults() && !m_refresh->isActive())
            m_refresh->start();
    });
    connect(&m_indexer, &TextIndexer::progress, this, [this] { updateNote(); });
    connect(m_results, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem *item) { openItem(item); });
    m_edit->installEventFilter(this);
    m_results->installEventFilter(this);
}

void FolderSearch::open()
{
    m_bar->show();
    m_edit->setFocus(Qt::ShortcutFocusReason);
    m_edit->selectAll();
    updateNote();
}

void FolderSearch::close()
{
    m_typing->stop();
    m_refresh->stop();
    {
        const QSignalBlocker block(m_edit);
        m_edit->clear();
    }
    m_query.clear();
    m_hits.clear();
    m_results->clear();
    showResults(false);
    m_bar->hide();
}

bool FolderSearch::isOpen() const
{
    return !m_bar->isHidden();
}

bool FolderSearch::showsResults() const
{
    return !m_results->isHidden();
}

void FolderSearch::setFolder(const QString &folder)
{
    if (folder == m_folder)
        return;
    m_folder = folder;
    if (showsResults())
        runQuery();
}

void FolderSearch::runQuery()
{
    m_typing->stop();
    const QString query = m_edit->text().trimmed();
    if (query.isEmpty() || m_folder.isEmpty()) {
        m_query.clear();
        m_hits.clear();
        m_results->clear();
        showResults(false);
        updateNote();
        return;
    }
    // The row the user is on stays current when the results are only added to.
    const QTreeWidgetItem *current = m_results->currentItem();
    const QString currentPath = current && query == m_query ? current->data(0, pathRole).toString() : QString();
    m_query = query;
    m_hits = m_indexer.search(query, m_folder);
    m_results->setUpdatesEnabled(false);
    m_results->clear();
    QList<QTreeWidgetItem *> items;
    QTreeWidgetItem *keep = nullptr;
    for (const TextIndex::Hit &hit : std::as_const(m_hits)) {
        const QFileInfo info(hit.path);
        QString sub = info.path().mid(m_folder.size() - 1);
        if (sub.startsWith(QLatin1Char('/')))
            sub.remove(0, 1);
        // A file the search did not count (a short query over much text) shows no count.
        auto *item = new QTreeWidgetItem({info.fileName(), hit.count >= 0 ? QString::number(hit.count) : QString(), sub});
        item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
        item->setData(0, pathRole, hit.path);
        item->setData(0, findRole, hit.findText);
        item->setToolTip(0, hit.path);
        if (hit.path == currentPath)
            keep = item;
        items << item;
    }
    m_results->addTopLevelItems(items);
    if (keep)
        m_results->setCurrentItem(keep);
    m_results->setUpdatesEnabled(true);
    showResults(true);
    updateNote();
}

void FolderSearch::updateNote()
{
    QString text;
    if (!m_query.isEmpty())
        text = m_hits.isEmpty()                             ? QStringLiteral("見つかりません")
               : m_hits.size() >= TextIndex::defaultLimit ? QStringLiteral("%1 件以上").arg(m_hits.size())
                                                          : QStringLiteral("%1 件").arg(m_hits.size());
    if (m_indexer.isIndexing())
        text += (text.isEmpty() ? QString() : QStringLiteral("  "))
                + QStringLiteral("索引作成中 %1 / %2 (まだ増えます)").arg(m_indexer.done()).arg(m_indexer.total());
    m_note->setText(text);
    m_note->setVisible(!text.isEmpty());
}

void FolderSearch::showResults(bool shown)
{
    if (shown == showsResults())
        return;
    const bool hadFocus = m_results->hasFocus();
    m_results->setVisible(shown);
    emit resultsShown(shown);
    if (!shown && hadFocus && isOpen())
        m_edit->setFocus(Qt::OtherFocusReason);
}

void FolderSearch::openItem(QTreeWidgetItem *item)
{
    if (!item)
        return;
    emit openRequested(item->data(0, pathRole).toString(), item->data(0, findRole).toString());
}

bool FolderSearch::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return QObject::eventFilter(watched, event);
    const auto *key = static_cast<QKeyEvent *>(event);
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    if (key->key() == Qt::Key_Escape) {
        close();
        emit closed();
        return true;
    }
    if (watched == m_edit) {
        if (enter || key->key() == Qt::Key_Down) {
            // What was typed last counts, not the results of a moment ago.
            if (m_typing->isActive() || m_query != m_edit->text().trimmed())
                runQuery();
            if (m_results->topLevelItemCount() == 0)
                return true;
            if (!m_results->currentItem())
                m_results->setCurrentItem(m_results->topLevelItem(0));
            m_results->setFocus(Qt::OtherFocusReason);
            if (enter)
                openItem(m_results->currentItem());
            return true;
        }
        return false;
    }
    if (watched == m_results && enter) {
        openItem(m_results->currentItem());
        return true;
    }
    return QObject::eventFilter(watched, event);
}
