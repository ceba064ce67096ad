// The main window's menus and the commands of the ファイル, 表示 and ヘルプ
// menus that are not about the list or the tree.
#include "app/MainWindow.h"

#include "about/About.h"
#include "app/ErrorBox.h"
#include "app/Session.h"
#include "base/Errors.h"

#include <QMenu>
#include <QMenuBar>

namespace {

// Runs a command; an error it raises is shown in the application's error
// box and goes no further.
template <typename F> void guarded(F &&f)
{
    try {
        f();
    } catch (const AppError &e) {
        showErrorBox(e.message());
    } catch (const std::exception &e) {
        showErrorBox(QString::fromLocal8Bit(e.what()));
    }
}

QAction *addItem(QMenu *menu, const char *name, const QString &caption)
{
    QAction *action = menu->addAction(caption);
    action->setObjectName(QString::fromLatin1(name));
    return action;
}

QMenu *addSubmenu(QWidget *owner, QMenu *into, const char *name, const QString &caption)
{
    auto *menu = new QMenu(caption, owner);
    menu->setObjectName(QString::fromLatin1(name));
    into->addMenu(menu);
    return menu;
}

QAction *checkable(QAction *action, bool checked)
{
    action->setCheckable(true);
    action->setChecked(checked);
    return action;
}

} // namespace

void MainWindow::createMenus()
{
    // The commands set their check marks themselves (the viewer's options
    // decide them): Qt's own toggle is undone before a command runs.
    const auto command = [this](QAction *action, void (MainWindow::*slot)()) {
        connect(action, &QAction::triggered, this, [this, action, slot] {
            if (action->isCheckable()) {
                const QSignalBlocker block(action);
                action->setChecked(!action->isChecked());
            }
            guarded([&] { (this->*slot)(); });
        });
    };

    QMenu *file = menuBar()->addMenu(QStringLiteral("ファイル"));
    file->setObjectName(QStringLiteral("fileMenu"));
    m_openFolderAction = addItem(file, "openFolderAction", QStringLiteral("開く"));
    m_printAction = addItem(file, "printAction", QStringLiteral("印刷…"));
    m_printAction->setShortcut(QKeySequence::Print);
    file->addSeparator();
    m_searchAction = addItem(file, "searchAction", QStringLiteral("フォルダ内を検索"));
    m_searchAction->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F));
    m_forgetIndexAction = addItem(file, "forgetIndexAction", QStringLiteral("検索の索引を消去"));
    file->addSeparator();
    m_quitAction = addItem(file, "quitAction", QStringLiteral("終了"));
    command(m_openFolderAction, &MainWindow::onOpenFolderTriggered);
    command(m_printAction, &MainWindow::onPrintTriggered);
    command(m_searchAction, &MainWindow::onSearchTriggered);
    command(m_forgetIndexAction, &MainWindow::onForgetIndexTriggered);
    connect(m_quitAction, &QAction::triggered, this, &QWidget::close);

    QMenu *view = menuBar()->addMenu(QStringLiteral("表示"));
    view->setObjectName(QStringLiteral("viewMenu"));
    m_resetDisplayAction = addItem(view, "resetDisplayAction", QStringLiteral("表示初期化"));
    view->addSeparator();
    m_toolbarAction = checkable(addItem(view, "toolbarAction", QStringLiteral("ツールバー")), false);
    // The two groups of modes, numbered from 1 in their menus' order.
    const auto modeGroup = [this](QMenu *menu, std::initializer_list<std::pair<const char *, QString>> items,
                                  QAction **actions, void (MainWindow::*slot)(int)) {
        int i = 0;
        for (const auto &[name, caption] : items) {
            QAction *a = actions[i] = checkable(addItem(menu, name, caption), i == 0);
            connect(a, &QAction::triggered, this, [this, a, slot, mode = i + 1] {
                const QSignalBlocker block(a);
                a->setChecked(!a->isChecked());
                guarded([&] { (this->*slot)(mode); });
            });
            ++i;
        }
    };
    modeGroup(addSubmenu(this, view, "layoutModeMenu", QStringLiteral("レイアウトモード")),
              {{"standardLayoutAction", QStringLiteral("標準")},
               {"singlePageLayoutAction", QStringLiteral("1ページモード")},
               {"oneColumnLayoutAction", QStringLiteral("1コラムの連続表示モード")},
               {"twoColumnLeftLayoutAction", QStringLiteral("左の最初のページと共に2コラムの連続表示モード")},
               {"twoColumnRightLayoutAction", QStringLiteral("右の最初のページと共に2コラムの連続表示モード")}},
              m_layoutModeActions, &MainWindow::onLayoutModeTriggered);
    modeGroup(addSubmenu(this, view, "pageModeMenu", QStringLiteral("表示モード")),
              {{"documentOnlyPageModeAction", QStringLiteral("PDFドキュメントのみ")},
               {"bookmarksPageModeAction", QStringLiteral("「しおり」とPDFドキュメント")},
               {"thumbnailsPageModeAction", QStringLiteral("「ページのサムネール」とPDFドキュメント")}},
              m_pageModeActions, &MainWindow::onPageModeTriggered);
    m_scrollbarsAction = checkable(addItem(view, "scrollbarsAction", QStringLiteral("スクロールバー")), true);
    command(m_resetDisplayAction, &MainWindow::onResetDisplayTriggered);
    command(m_toolbarAction, &MainWindow::onToolbarTriggered);
    command(m_scrollbarsAction, &MainWindow::onScrollbarsTriggered);

    QMenu *help = menuBar()->addMenu(QStringLiteral("ヘルプ"));
    help->setObjectName(QStringLiteral("helpMenu"));
    m_helpAction = addItem(help, "helpAction", QStringLiteral("ヘルプ"));
    help->addSeparator();
    m_updateAction = addItem(help, "updateAction", QStringLiteral("アップデート"));
    help->addSeparator();
    m_aboutAction = addItem(help, "aboutAction", QStringLiteral("バージョン情報"));
    command(m_helpAction, &MainWindow::onHelpTriggered);
    command(m_updateAction, &MainWindow::onUpdateTriggered);
    command(m_aboutAction, &MainWindow::onAboutTriggered);

    // The file list's popup menu.
    m_fileListMenu = new QMenu(this);
    m_fileListMenu->setObjectName(QStringLiteral("fileListMenu"));
    QMenu *sort = addSubmenu(this, m_fileListMenu, "sortMenu", QStringLiteral("ソート"));
    m_sortMenuAction = sort->menuAction();
    sort->addAction(QStringLiteral("ファイル名"));
    sort->addAction(QStringLiteral("サイズ"));
    sort->addAction(QStringLiteral("日付"));
    sort->addSeparator();
    sort->addAction(QStringLiteral("降順"));
    m_fileListMenu->addSeparator();
    QMenu *style = addSubmenu(this, m_fileListMenu, "viewStyleMenu", QStringLiteral("表示"));
    m_smallIconsAction = addItem(style, "smallIconsAction", QStringLiteral("縮小"));
    m_listAction = addItem(style, "listAction", QStringLiteral("一覧"));
    m_largeIconsAction = addItem(style, "largeIconsAction", QStringLiteral("アイコン"));
    m_thumbnailsAction = addItem(style, "thumbnailsAction", QStringLiteral("サムネイル"));
    m_fileListMenu->addSeparator();
    m_renameAction = addItem(m_fileListMenu, "renameAction", QStringLiteral("名前の変更"));
    m_openWithSeparator = m_fileListMenu->addSeparator();
    m_openWithAction = addItem(m_fileListMenu, "openWithAction", QStringLiteral("関連付けアプリで開く"));
    command(m_thumbnailsAction, &MainWindow::onThumbnailsTriggered);
    command(m_renameAction, &MainWindow::onRenameTriggered);
    command(m_openWithAction, &MainWindow::onOpenWithTriggered);
    // The sort is the column headers' (the submenu stays as it always was: off).
    connect(m_fileListMenu, &QMenu::aboutToShow, this, [this] { m_sortMenuAction->setEnabled(false); });
}

void MainWindow::onAboutTriggered()
{
    TAboutBox box(this);
    box.exec();
}
