// Browsing through the real main window: tree, list, keys, menus, rename,
// open-with and the folder picker, on real folders.
#include "app/MainWindow.h"
#include "app/Session.h"
#include "app/SessionWindow.h"
#include "base/FolderChange.h"
#include "base/NativeFileNameQt.h"
#include "base/SettingsTable.h"
#include "browse/FileListModel.h"
#include "browse/FileListView.h"
#include "browse/FolderTree.h"
#include "browse/RenameDialog.h"
#include "viewer/PdfRenderService.h"
#include "viewer/TAcroPDF.h"

#include "support/MainWindowFixture.h"
#include "support/ModalHelper.h"
#include "support/QueuedSpy.h"
#include "support/TestDir.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

using Panel = MainWindow::StatusPanel;

QStringList captions(const FileListModel &model)
{
    QStringList names;
    for (int row = 0; row < model.rowCount(); ++row)
        names << model.caption(row);
    return names;
}

QStringList captions(MainWindow *w)
{
    return captions(*w->fileList()->model());
}

// The rows a fresh listing of `folder` shows: its PDF files in ascending name order.
QStringList ascending(const QString &folder)
{
    FileListModel fresh;
    fresh.fillFromFolder(folder, QLocale());
    return captions(fresh);
}

QTreeWidgetItem *topNode(MainWindow *w, const QString &text)
{
    const auto found = w->folderTree()->findItems(text, Qt::MatchExactly);
    return found.isEmpty() ? nullptr : found.first();
}

int rowOf(MainWindow *w, const QString &name)
{
    return int(captions(w).indexOf(name));
}

TAcroPDF *builtInViewer(MainWindow *w)
{
    return dynamic_cast<TAcroPDF *>(w->viewer());
}

} // namespace

class TestWindowBrowse : public QObject
{
    Q_OBJECT

    MainWindowFixture m_main;
    TestDir *dir = nullptr;
    QPointer<MainWindow> form;
    QString root;

    QAction *action(const char *name) const { return form->findChild<QAction *>(QString::fromLatin1(name)); }
    QString nodePath(QTreeWidgetItem *node) const { return FolderTree::nodePath(form->session().rootFolder(), node); }

private slots:
    void init()
    {
        // root: b.pdf (2 KiB), A.pdf (10 KiB), c.PDF, notes.txt; Invoices/2019/x.pdf; Empty/
        m_main.reset();
        dir = &m_main.dir();
        dir->writeFile("b.pdf", QByteArray(2000, 'b'));
        dir->writeFile("A.pdf", QByteArray(10 * 1024, 'A'));
        dir->writeFile("c.PDF", "c");
        dir->writeFile("notes.txt", "n");
        dir->writeFile("Invoices/inv2.pdf", "i");
        dir->writeFile("Invoices/inv1.pdf", "i");
        dir->writeFile("Invoices/2019/x.pdf", "x");
        dir->mkdir("Empty");
        QVERIFY(dir->setModified("b.pdf", QDateTime(QDate(2024, 1, 1), QTime(10, 0))));
        QVERIFY(dir->setModified("A.pdf", QDateTime(QDate(2022, 1, 1), QTime(10, 0))));
        QVERIFY(dir->setModified("c.PDF", QDateTime(QDate(2023, 1, 1), QTime(10, 0))));
        root = dir->path() + "/";
        form = m_main.open({dir->path()});
        QVERIFY(form);
    }
    void cleanup()
    {
        m_main.close();
    }

    void startUpShowsRootTreeAndList()
    {
        QCOMPARE(form->session().rootFolder(), root);
        QCOMPARE(form->session().currentFolder(), root);
        QCOMPARE(form->statusText(Panel::Folder), root);
        QCOMPARE(form->folderTree()->topLevelItemCount(), 2);
        QVERIFY(topNode(form, "Invoices")->childIndicatorPolicy() == QTreeWidgetItem::ShowIndicator);
        QVERIFY(topNode(form, "Empty")->childIndicatorPolicy() != QTreeWidgetItem::ShowIndicator);
        QCOMPARE(captions(form), (QStringList{"A.pdf", "b.pdf", "c.PDF"}));
        QCOMPARE(nodePath(topNode(form, "Invoices")), root + "Invoices/");
    }

    void expandingFillsOnceAndDoubleClickLists()
    {
        QTreeWidgetItem *invoices = topNode(form, "Invoices");
        form->folderTree()->expandItem(invoices); // the before-expansion rule runs
        QCOMPARE(invoices->childCount(), 1);
        QCOMPARE(invoices->child(0)->text(0), "2019");
        QCOMPARE(nodePath(invoices->child(0)), root + "Invoices/2019/");
        // Collapsed and opened again: not read a second time.
        form->folderTree()->collapseItem(invoices);
        form->folderTree()->expandItem(invoices);
        QCOMPARE(invoices->childCount(), 1);

        // Double click on a node: its folder, in ascending name order.
        form->folderTree()->setCurrentItem(invoices);
        const QRect r = form->folderTree()->visualItemRect(invoices);
        QTest::mouseClick(form->folderTree()->viewport(), Qt::LeftButton, {}, r.center());
        QTest::mouseDClick(form->folderTree()->viewport(), Qt::LeftButton, {}, r.center());
        QTRY_COMPARE(form->statusText(Panel::Folder), root + "Invoices/");
        QCOMPARE(form->session().currentFolder(), root + "Invoices/");
        QTRY_COMPARE(captions(form), (QStringList{"inv1.pdf", "inv2.pdf"}));
        QVERIFY(form->cursor().shape() != Qt::WaitCursor);

        // A double click beside the nodes lists nothing and leaves the order as it is.
        form->session().listPdfFiles(root);
        QTRY_COMPARE(captions(form), (QStringList{"A.pdf", "b.pdf", "c.PDF"}));
        form->folderTree()->clearSelection();
        const QPoint below(5, form->folderTree()->viewport()->height() - 3);
        QVERIFY(!form->folderTree()->itemAt(below));
        QTest::mouseDClick(form->folderTree()->viewport(), Qt::LeftButton, {}, below);
        QCoreApplication::processEvents();
        QCOMPARE(form->statusText(Panel::Folder), root);
        QCOMPARE(captions(form), (QStringList{"A.pdf", "b.pdf", "c.PDF"}));
    }

    // The whole tree below the root is watched, whatever the tree shows
    // open: a change deep down, and one in a folder never expanded.
    void watcherCoversTheRootWhateverIsExpanded()
    {
        QStringList seen;
        QObject listening;
        connect(&form->session(), &Session::changeApplied, &listening,
                [&](const sheafline::FolderChange &change) { seen << sheafline::toQString(change.path); });
        form->folderTree()->expandItem(topNode(form, "Invoices"));
        QCOMPARE(topNode(form, "Invoices")->childCount(), 1);
        dir->writeFile("Invoices/2019/new.pdf", "n");
        dir->writeFile("Empty/first.pdf", "f");
        const auto seenBelow = [&](const QString &folder) {
            return std::any_of(seen.cbegin(), seen.cend(), [&](const QString &p) { return p.startsWith(folder); });
        };
        QTRY_VERIFY2(seenBelow(root + "Invoices/2019"), qPrintable(seen.join('\n')));
        QTRY_VERIFY2(seenBelow(root + "Empty"), qPrintable(seen.join('\n')));
        // Neither change concerns the list or the root.
        QCOMPARE(form->session().currentFolder(), root);
        QCOMPARE(form->session().rootFolder(), root);
    }

    void enterAndDoubleClickOpen_data()
    {
        QTest::addColumn<bool>("byKey");
        QTest::addColumn<int>("style");
        QTest::newRow("Enter, report") << true << int(FileListView::ViewStyle::Report);
        QTest::newRow("Enter, large icons") << true << int(FileListView::ViewStyle::LargeIcon);
        QTest::newRow("double click, report") << false << int(FileListView::ViewStyle::Report);
        QTest::newRow("double click, small icons") << false << int(FileListView::ViewStyle::SmallIcon);
    }
    void enterAndDoubleClickOpen()
    {
        QFETCH(bool, byKey);
        QFETCH(int, style);
        TAcroPDF *acro = builtInViewer(form);
        QVERIFY(acro);
        form->fileList()->setViewStyle(FileListView::ViewStyle(style));
        QAbstractItemView *view = form->fileList()->currentView();
        form->fileList()->setFocus();
        QTRY_VERIFY(view->hasFocus());
        const QString help = acro->src();

        // Nothing selected: nothing opens.
        form->fileList()->selectRow(-1);
        QTest::keyClick(view, Qt::Key_Return);
        QCOMPARE(form->statusText(Panel::Document), QString());
        QCOMPARE(form->session().currentDocument(), QString());
        QCOMPARE(acro->src(), help);

        const int row = rowOf(form, "b.pdf");
        if (byKey) {
            form->fileList()->selectRow(row);
            QTest::keyClick(view, Qt::Key_Return, Qt::ControlModifier);
        } else {
            const QRect r = view->visualRect(form->fileList()->model()->index(row, 0));
            QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, r.center());
            QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, r.center());
        }
        QCOMPARE(form->statusText(Panel::Document), root + "b.pdf");
        QCOMPARE(form->session().currentDocument(), root + "b.pdf");
        QCOMPARE(acro->src(), root + "b.pdf");
        QVERIFY(view->hasFocus());

        // Arrow down and Enter opens the next file.
        QTest::keyClick(view, style == int(FileListView::ViewStyle::Report) ? Qt::Key_Down : Qt::Key_Right);
        QTest::keyClick(view, Qt::Key_Enter);
        QCOMPARE(form->statusText(Panel::Document), root + "c.PDF");
        QCOMPARE(acro->src(), root + "c.PDF");
    }

    void firstDownSelectsTheFirstFile_data()
    {
        QTest::addColumn<int>("style");
        QTest::addColumn<QString>("fill"); // what filled the list last
        QTest::newRow("start-up fill, report") << int(FileListView::ViewStyle::Report) << "start-up";
        QTest::newRow("refill after a selection, report") << int(FileListView::ViewStyle::Report) << "refill";
        QTest::newRow("refill, small icons") << int(FileListView::ViewStyle::SmallIcon) << "refill";
        QTest::newRow("root shown again, large icons") << int(FileListView::ViewStyle::LargeIcon) << "root";
        QTest::newRow("refill, thumbnails") << int(FileListView::ViewStyle::Thumbnail) << "refill";
    }
    void firstDownSelectsTheFirstFile()
    {
        QFETCH(int, style);
        QFETCH(QString, fill);
        form->fileList()->setViewStyle(FileListView::ViewStyle(style));
        QAbstractItemView *view = form->fileList()->currentView();
        if (fill == "refill") {
            form->fileList()->selectRow(rowOf(form, "c.PDF"));
            form->session().listPdfFiles(root);
        } else if (fill == "root") {
            form->session().listPdfFiles(root + "Invoices/");
            form->fileList()->selectRow(1);
            form->folderTree()->clearSelection();
            form->session().showRootFolder(root);
        }
        // The keyboard comes back to the list, as after any command.
        form->folderTree()->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(form->folderTree()->hasFocus());
        form->fileList()->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(view->hasFocus());
        QCOMPARE(captions(form), (QStringList{"A.pdf", "b.pdf", "c.PDF"}));
        QVERIFY(!view->currentIndex().isValid());
        QCOMPARE(form->fileList()->selectedRow(), -1);
        QVERIFY(view->selectionModel()->selectedIndexes().isEmpty());

        TAcroPDF *acro = builtInViewer(form);
        QVERIFY(acro);
        QueuedSpy prepared(acro->renderService(), &PdfRenderService::prepared);
        QTest::keyClick(view, Qt::Key_Down);
        QCOMPARE(view->currentIndex().row(), 0);
        QCOMPARE(form->fileList()->selectedRow(), 0);
        // Its preparation starts at once.
        QTRY_VERIFY(std::any_of(prepared.cbegin(), prepared.cend(),
                                [&](const QList<QVariant> &args) { return args.at(0).toString() == root + "A.pdf"; }));
        QTest::keyClick(view, Qt::Key_Return);
        QCOMPARE(form->statusText(Panel::Document), root + "A.pdf");
    }

    // A column clicked sorts by its values ascending, clicked again
    // descending; the header shows which.
    void columnClicksSortByValue()
    {
        QHeaderView *header = form->fileList()->reportView()->header();
        auto clickColumn = [&](int c) {
            QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                              QPoint(header->sectionViewportPosition(c) + 5, header->height() / 2));
        };
        QVERIFY(header->isSortIndicatorShown());
        clickColumn(1); // bytes: 1, 2000, 10240
        QCOMPARE(captions(form), (QStringList{"c.PDF", "b.pdf", "A.pdf"}));
        QCOMPARE(header->sortIndicatorSection(), 1);
        QCOMPARE(header->sortIndicatorOrder(), Qt::AscendingOrder);
        clickColumn(1);
        QCOMPARE(captions(form), (QStringList{"A.pdf", "b.pdf", "c.PDF"}));
        QCOMPARE(header->sortIndicatorOrder(), Qt::DescendingOrder);
        clickColumn(2); // oldest first
        QCOMPARE(captions(form), (QStringList{"A.pdf", "c.PDF", "b.pdf"}));
        QCOMPARE(header->sortIndicatorSection(), 2);
        QCOMPARE(header->sortIndicatorOrder(), Qt::AscendingOrder);
        clickColumn(0);
        QCOMPARE(captions(form), (QStringList{"A.pdf", "b.pdf", "c.PDF"}));
        clickColumn(0);
        QCOMPARE(captions(form), (QStringList{"c.PDF", "b.pdf", "A.pdf"}));
        QCOMPARE(header->sortIndicatorSection(), 0);
        QCOMPARE(header->sortIndicatorOrder(), Qt::DescendingOrder);
    }

    void popupMenuAndViewStyles()
    {
        auto *popup = form->findChild<QMenu *>("fileListMenu");
        auto *sort = form->findChild<QMenu *>("sortMenu");
        QVERIFY(popup && sort);
        // The open-with entry and its separator are there from the start.
        QAction *openWith = action("openWithAction");
        QVERIFY(openWith);
        QVERIFY(openWith->isVisible());
        const QList<QAction *> entries = popup->actions();
        const qsizetype at = entries.indexOf(openWith);
        QVERIFY(at > 0);
        QVERIFY(entries.at(at - 1)->isSeparator() && entries.at(at - 1)->isVisible());

        sort->menuAction()->setEnabled(true);
        QTimer::singleShot(0, popup, [popup] { popup->close(); });
        popup->exec(form->fileList()->mapToGlobal(QPoint(10, 10)));
        QVERIFY(!sort->menuAction()->isEnabled());

        action("smallIconsAction")->trigger();
        QCOMPARE(form->fileList()->viewStyle(), FileListView::ViewStyle::SmallIcon);
        action("largeIconsAction")->trigger();
        QCOMPARE(form->fileList()->viewStyle(), FileListView::ViewStyle::LargeIcon);
        form->session().listPdfFiles(root); // a fill keeps the style
        QCOMPARE(form->fileList()->viewStyle(), FileListView::ViewStyle::LargeIcon);
        action("listAction")->trigger();
        QCOMPARE(form->fileList()->viewStyle(), FileListView::ViewStyle::Report);
    }

    void renameConfirmFailAndCancel_data()
    {
        QTest::addColumn<QString>("typed");   // empty: cancel
        QTest::addColumn<QString>("newName"); // name expected on disk afterwards
        QTest::addColumn<QString>("message"); // message box text, empty for none
        QTest::newRow("new.txt becomes new.pdf") << "new.txt" << "new.pdf" << "";
        QTest::newRow("onto an existing file") << "A.txt" << "b.pdf" << "ファイル名の変更に失敗しました";
        QTest::newRow("cancel") << "" << "b.pdf" << "";
    }
    void renameConfirmFailAndCancel()
    {
        QFETCH(QString, typed);
        QFETCH(QString, newName);
        QFETCH(QString, message);
        TAcroPDF *acro = builtInViewer(form);
        QVERIFY(acro);
        form->session().openDocument(root + "c.PDF");
        // Sorted by name, descending (a click on the first column's header).
        form->session().files().sortByColumn(0);
        QCOMPARE(captions(form), (QStringList{"c.PDF", "b.pdf", "A.pdf"}));
        form->fileList()->selectRow(rowOf(form, "b.pdf"));

        QString seenFrom;
        QStringList seenMessages;
        ModalAnswerer modals([&](QWidget *modal) {
            if (auto *box = qobject_cast<QMessageBox *>(modal)) {
                seenMessages << box->text();
                box->done(0);
            } else if (auto *dlg = qobject_cast<RenameDialog *>(modal)) {
                seenFrom = dlg->currentName->text();
                if (typed.isEmpty()) {
                    dlg->cancelButton->click();
                    return;
                }
                dlg->newNameEdit->setText(typed);
                dlg->renameButton->click();
            }
        });
        action("renameAction")->trigger();

        QCOMPARE(seenFrom, "b.pdf");
        QCOMPARE(seenMessages, message.isEmpty() ? QStringList() : QStringList{message});
        QCOMPARE(QFile::exists(dir->path(newName)), true);
        if (newName != "b.pdf")
            QVERIFY(!QFile::exists(dir->path("b.pdf")));
        QCOMPARE(QFile(dir->path("A.pdf")).size(), 10 * 1024); // never replaced
        QCOMPARE(QFile(dir->path(newName)).size(), 2000);
        // The list is filled again after a confirmed and a cancelled dialog
        // alike: ascending by name, the renamed file under its new name.
        QTRY_COMPARE(captions(form), ascending(root));
        QVERIFY(captions(form).contains(newName));
        // The viewer shows the file under the name it has now, only after
        // confirming; the current document stays what it was.
        QCOMPARE(acro->src(), typed.isEmpty() ? root + "c.PDF" : root + newName);
        QCOMPARE(form->statusText(Panel::Document), root + "c.PDF");
        QCOMPARE(form->session().currentDocument(), root + "c.PDF");
    }

    // F2 on the list renames the current file; Enter in the dialog confirms.
    void f2RenamesTheCurrentFile()
    {
        QAbstractItemView *view = form->fileList()->currentView();
        form->fileList()->setFocus();
        QTRY_VERIFY(view->hasFocus());
        form->fileList()->selectRow(rowOf(form, "b.pdf"));
        QString seenFrom;
        ModalAnswerer modals([&](QWidget *modal) {
            auto *dlg = qobject_cast<RenameDialog *>(modal);
            if (!dlg) {
                modal->close();
                return;
            }
            seenFrom = dlg->currentName->text();
            dlg->newNameEdit->setText("renamed");
            QTest::keyClick(dlg->newNameEdit, Qt::Key_Return);
        });
        QTest::keyClick(view, Qt::Key_F2);
        QTRY_COMPARE(modals.seen.size(), 1);
        QCOMPARE(modals.seen.first().title, "ファイル名の変更");
        QCOMPARE(seenFrom, "b.pdf");
        QTRY_VERIFY(QFile::exists(dir->path("renamed.pdf")));
        QVERIFY(!QFile::exists(dir->path("b.pdf")));
        QTRY_VERIFY(captions(form).contains("renamed.pdf"));

        // With no file selected F2 opens nothing.
        form->fileList()->selectRow(-1);
        QTest::keyClick(view, Qt::Key_F2);
        QCoreApplication::processEvents();
        QCOMPARE(modals.seen.size(), 1);
    }

    void renameWithoutSelectionDoesNothing()
    {
        form->fileList()->selectRow(-1);
        // The dialog would be modal: it would have come and gone inside the call.
        ModalAnswerer modals;
        action("renameAction")->trigger();
        QCOMPARE(modals.seen.size(), 0);
        QVERIFY(QFile::exists(dir->path("b.pdf")));
    }

    void openWithFailureWarns()
    {
        form->fileList()->selectRow(rowOf(form, "b.pdf"));
        QVERIFY(QFile::remove(dir->path("b.pdf"))); // gone since it was listed
        ModalAnswerer modals;
        action("openWithAction")->trigger();
        QCOMPARE(modals.seen.size(), 1);
        QCOMPARE(modals.seen.first().text, "起動に失敗しました");
    }

    void openFolderPicker()
    {
        TestDir other;
        other.mkdir("sub");
        other.writeFile("z.pdf", "z");
        // Cancel changes nothing.  The picker starts at the root folder in use.
        QString startedAt;
        {
            ModalAnswerer cancel([&](QWidget *modal) {
                auto *d = qobject_cast<QFileDialog *>(modal);
                if (d)
                    startedAt = d->directory().absolutePath();
                modal->close();
            });
            action("openFolderAction")->trigger();
            QCOMPARE(cancel.seen.size(), 1);
        }
        QCOMPARE(QDir(startedAt).canonicalPath(), QDir(root).canonicalPath());
        QCOMPARE(form->session().rootFolder(), root);

        ModalAnswerer choose([&](QWidget *modal) {
            auto *d = qobject_cast<QFileDialog *>(modal);
            if (!d) {
                modal->close();
                return;
            }
            d->setDirectory(other.path());
            QMetaObject::invokeMethod(d, "accept");
        });
        action("openFolderAction")->trigger();
        QCOMPARE(choose.seen.size(), 1);
        QCOMPARE(choose.seen.first().title, "検索フォルダ指定");
        const QString chosen = form->session().rootFolder();
        QCOMPARE(QDir(chosen).canonicalPath(), QDir(other.path()).canonicalPath());
        QVERIFY(chosen.endsWith('/'));
        QCOMPARE(form->statusText(Panel::Folder), chosen);
        QCOMPARE(form->folderTree()->topLevelItemCount(), 1);
        QCOMPARE(captions(form), QStringList{"z.pdf"});
        QCOMPARE(m_main.store().readText(sheafline::Setting::Folder), chosen);
    }
};

QTEST_MAIN(TestWindowBrowse)
#include "tst_windowbrowse.moc"
