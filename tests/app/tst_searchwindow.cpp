// The window's search of the PDFs below the current folder by their text:
// Ctrl+Shift+F shows the field, typing replaces the file list with the files
// that hold the words (hits, sub-folder), Enter opens the first at its hits
// with the keyboard kept on the results, Down and Enter the next, Escape
// gives the folder's list back.  The status bar counts the files while the
// index is built; the folder watcher keeps it current; the menu forgets the
// index; a window whose search was never used indexes nothing.
#include "app/MainWindow.h"
#include "app/ProgramServices.h"
#include "app/Session.h"
#include "browse/FileListModel.h"
#include "browse/FileListView.h"
#include "browse/FolderSearch.h"
#include "browse/TextIndexer.h"
#include "viewer/PdfPageView.h"
#include "viewer/TAcroPDF.h"

#include "support/MainWindowFixture.h"
#include "support/PdfFixtures.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTreeWidget>

class tst_SearchWindow : public QObject
{
    Q_OBJECT

    MainWindowFixture m_main;
    QString m_root; // trailing delimiter

    static QStringList rows(const QTreeWidget *results)
    {
        QStringList out;
        for (int i = 0; i < results->topLevelItemCount(); ++i) {
            const QTreeWidgetItem *item = results->topLevelItem(i);
            out << item->text(0) + QLatin1Char('|') + item->text(1) + QLatin1Char('|') + item->text(2);
        }
        return out;
    }

private slots:
    void init()
    {
        m_main.reset();
        TestDir &dir = m_main.dir();
        m_root = dir.mkdir(QStringLiteral("root")) + QLatin1Char('/');
        QVERIFY(PdfFixtures::writeTextPdf(m_root + "a-invoice.pdf", {"Invoice for one apple"}));
        QVERIFY(PdfFixtures::writeTextPdf(m_root + "b.pdf", {"banana only"}));
        QVERIFY(PdfFixtures::writeTextPdf(m_root + "sub/c.pdf", {"apple pie", "りんご apple tart"}));
        QVERIFY(PdfFixtures::writeTextPdf(m_root + "sub/deep/d.pdf", {"nothing here"}));
        QVERIFY(m_main.settings().writeConf(("[General]\nFolder=" + m_root + "\n").toUtf8()));
    }
    void cleanup() { m_main.close(); }

    void searchOpensMatchesFromTheKeyboard()
    {
        MainWindow *form = m_main.open();
        QVERIFY(form);
        TAcroPDF *acro = dynamic_cast<TAcroPDF *>(form->viewer());
        QVERIFY(acro);
        QAction *searchAction = form->findChild<QAction *>("searchAction");
        QVERIFY(searchAction);
        auto *indexProgress = form->findChild<QLabel *>("indexProgress");
        QVERIFY(indexProgress);
        QVERIFY(!QFile::exists(m_main.services().textIndexFile()));
        QVERIFY(!form->search());
        QTRY_COMPARE(form->fileList()->model()->rowCount(), 2); // a-invoice.pdf, b.pdf
        const int listed = form->fileList()->model()->rowCount();

        QKeySequence shortcut = searchAction->shortcut();
        QCOMPARE(shortcut, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F));
        QTest::keyClick(form->fileList()->currentView(), Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
        FolderSearch *search = form->search();
        QVERIFY(search);
        // The index is built from the root; the status bar counts it.
        QStringList progress;
        connect(&m_main.services().textIndexer(), &TextIndexer::progress, this, [&] {
            if (indexProgress->isVisible())
                progress << indexProgress->text();
        });
        QTRY_VERIFY(search->bar()->isVisible());
        QTRY_COMPARE(QApplication::focusWidget(), search->edit());
        QCOMPARE(search->edit()->placeholderText(), QStringLiteral("フォルダ内を検索"));

        QTest::keyClicks(search->edit(), QStringLiteral("apple"));
        QTRY_COMPARE_WITH_TIMEOUT(rows(search->results()), (QStringList{"a-invoice.pdf|1|", "c.pdf|2|sub"}), 60000);
        QVERIFY(search->results()->isVisible());
        QVERIFY(!form->fileList()->isVisible());
        QCOMPARE(search->results()->headerItem()->text(0), QStringLiteral("ファイル名"));
        QCOMPARE(search->results()->headerItem()->text(1), QStringLiteral("件数"));
        QCOMPARE(search->results()->headerItem()->text(2), QStringLiteral("フォルダ"));
        QTRY_VERIFY(!m_main.services().textIndexer().isIndexing());
        QVERIFY(progress.contains(QStringLiteral("索引作成中 0 / 4")));
        QTRY_VERIFY(!indexProgress->isVisible());

        // Enter: the first match, its hits found; the keyboard on the results.
        QTest::keyClick(search->edit(), Qt::Key_Return);
        QCOMPARE(form->session().currentDocument(), m_root + "a-invoice.pdf");
        QTRY_COMPARE(acro->src(), m_root + "a-invoice.pdf");
        QTRY_COMPARE_WITH_TIMEOUT(acro->pageView()->hitCount(), 1, 20000);
        QCOMPARE(acro->findEdit()->text(), QStringLiteral("apple"));
        QTRY_COMPARE(QApplication::focusWidget(), search->results());

        // Down, Enter: the next match, its two hits.
        QTest::keyClick(search->results(), Qt::Key_Down);
        QTest::keyClick(search->results(), Qt::Key_Return);
        QCOMPARE(form->session().currentDocument(), m_root + "sub/c.pdf");
        QTRY_COMPARE_WITH_TIMEOUT(acro->pageView()->hitCount(), 2, 20000);
        QTRY_COMPARE(QApplication::focusWidget(), search->results());

        // Searching a sub-folder: only what lies below it.
        search->setFolder(m_root + "sub/deep/");
        QCOMPARE(rows(search->results()), QStringList{});
        QCOMPARE(search->note()->text(), QStringLiteral("見つかりません"));
        search->setFolder(m_root);

        // Escape: the folder's list again, with the keyboard.
        QTest::keyClick(search->results(), Qt::Key_Escape);
        QVERIFY(!search->bar()->isVisible());
        QVERIFY(!search->results()->isVisible());
        QVERIFY(form->fileList()->isVisible());
        QTRY_VERIFY(form->fileList()->currentView()->hasFocus());
        QCOMPARE(form->fileList()->model()->rowCount(), listed);

        // A new file and a changed one reach the index through the folder
        // watcher: the search finds the new text, and not the old.
        QVERIFY(PdfFixtures::writeTextPdf(m_root + "sub/deep/e.pdf", {"apple cider"}));
        QVERIFY(PdfFixtures::writeTextPdf(m_root + "b.pdf", {"apple sauce"}));
        searchAction->trigger();
        QTest::keyClicks(search->edit(), QStringLiteral("apple"));
        QTRY_COMPARE_WITH_TIMEOUT(rows(search->results()).join(','),
                                  (QStringList{"a-invoice.pdf|1|", "b.pdf|1|", "c.pdf|2|sub", "e.pdf|1|sub/deep"}).join(','), 60000);
        search->edit()->setText(QStringLiteral("banana"));
        search->runQuery();
        QCOMPARE(rows(search->results()), QStringList{});
        QTest::keyClick(search->edit(), Qt::Key_Escape);
        QVERIFY(!search->bar()->isVisible());

        // The menu forgets the index: its file goes.
        QVERIFY(QFile::exists(m_main.services().textIndexFile()));
        form->findChild<QAction *>("forgetIndexAction")->trigger();
        QVERIFY(!QFile::exists(m_main.services().textIndexFile()));
    }
};

QTEST_MAIN(tst_SearchWindow)
#include "tst_searchwindow.moc"
