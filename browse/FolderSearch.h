#pragma once

#include "browse/TextIndex.h"

#include <QObject>
#include <QString>

class QLabel;
class QLineEdit;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;
class TextIndexer;

// The search of the PDFs below the current folder by their text: a field
// ("フォルダ内を検索") with a line under it that tells how many files were
// found (and that more may come while the index is built), and a result
// list (ファイル名 / 件数 / フォルダ, the sub-folder relative to the current
// folder) that takes the file list's place while a query is typed.
//
// Keys: Enter in the field opens the first result and moves the focus to
// the list; in the list Enter opens the current result, so that Down and
// Enter go to the next one; Escape in either clears the query, hides the
// search and gives the folder's list back (closed()).  A double click opens
// a result too.  Opening is the window's: openRequested() carries the file
// and the text its viewer's find looks for.
//
// The widgets are the caller's to place (children of `parent`), both hidden
// until open().  UI thread only; `indexer` must outlive the search.
class FolderSearch : public QObject
{
    Q_OBJECT
public:
    FolderSearch(TextIndexer &indexer, QWidget *parent);

    QWidget *bar() const { return m_bar; }
    QLineEdit *edit() const { return m_edit; }
    QLabel *note() const { return m_note; }
    QTreeWidget *results() const { return m_results; }

    // Shows the field and gives it the keyboard focus, its text selected.
    void open();
    // Clears the query and hides the field and the results.
    void close();
    bool isOpen() const;
    // Whether the results stand in for the file list now.
    bool showsResults() const;

    // The folder searched (trailing "/"); a query is run again for a new one.
    void setFolder(const QString &folder);
    QString folder() const { return m_folder; }
    // Runs the query now (it runs shortly after each key otherwise).
    void runQuery();

    // The results shown, in order.
    QList<TextIndex::Hit> hits() const { return m_hits; }

signals:
    void openRequested(const QString &path, const QString &findText);
    // The results took the file list's place (true) or gave it back (false).
    void resultsShown(bool shown);
    // The search was closed with Escape: the file list takes the focus.
    void closed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void openItem(QTreeWidgetItem *item);
    void showResults(bool shown);
    void updateNote();

    TextIndexer &m_indexer;
    QWidget *m_bar;
    QLineEdit *m_edit;
    QLabel *m_note;
    QTreeWidget *m_results;
    QTimer *m_typing;  // a query runs once typing pauses
    QTimer *m_refresh; // and again as the index grows
    QString m_folder;
    QString m_query; // the query the results are of
    QList<TextIndex::Hit> m_hits;
};
