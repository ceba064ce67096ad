#include "browse/RenameDialog.h"

#include "base/DialogFrame.h"
#include "browse/BrowseRules.h"
#include "browse/FileMove.h"
#include "browse/FolderRead.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include <atomic>
#include <memory>

RenameDialog::RenameDialog(QWidget *owner)
    : QDialog(owner, sheafline::kDialogFrame),
      currentName(new QLabel(this)),
      arrow(new QLabel(QStringLiteral("⇓"), this)),
      newNameEdit(new QLineEdit(this)),
      renameButton(new QPushButton(QStringLiteral("変更"), this)),
      cancelButton(new QPushButton(QStringLiteral("キャンセル"), this))
{
    setWindowTitle(QStringLiteral("ファイル名の変更"));
    setModal(true);
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(11);
    setFont(f);
    setFixedSize(293, 159);

    currentName->move(16, 16);
    arrow->move(24, 35);
    arrow->adjustSize();
    newNameEdit->setGeometry(16, 54, 257, 21);
    renameButton->setGeometry(16, 96, 131, 49);
    cancelButton->setGeometry(153, 96, 131, 49);
    // Enter confirms and Escape cancels, as in any dialog: "変更" is the
    // default button, and a button with the focus takes Enter for itself.
    for (QPushButton *b : {renameButton, cancelButton})
        b->setAutoDefault(true);
    renameButton->setDefault(true);
    currentName->setFocusPolicy(Qt::NoFocus);
    arrow->setFocusPolicy(Qt::NoFocus);
    setTabOrder(newNameEdit, renameButton);
    setTabOrder(renameButton, cancelButton);

    connect(renameButton, &QPushButton::clicked, this, [this] {
        confirmed = true;
        accept();
    });
    connect(cancelButton, &QPushButton::clicked, this, &RenameDialog::reject);
}

void RenameDialog::setFileName(const QString &name)
{
    currentName->setText(name);
    currentName->adjustSize();
    newNameEdit->setText(name);
}

QString RenameDialog::renameFile()
{
    const QString newName = BrowseRules::renameTarget(newNameEdit->text());
    hide();
    const QString oldName = currentName->text();
    // Confirming an unchanged name is no failure: there is nothing to move.
    if (newName == oldName)
        return newName;
    // On a worker: the file system may be a share that stopped answering.
    // A move that comes back later is no longer waited for; the folder
    // watch tells of it if it was made.
    auto moved = std::make_shared<std::atomic<bool>>(false);
    const std::shared_ptr<FolderRead> move =
        FolderRead::start(this, [moved, from = folder + oldName, to = folder + newName](FolderRead::Feed &) {
            moved->store(FileMove::moveNoReplace(from, to));
        });
    const bool answered = move->waitFinished(kRenameWaitMs);
    move->cancel();
    if (answered && moved->load())
        return newName;
    const QString text = QStringLiteral("ファイル名の変更に失敗しました");
    if (showError)
        showError(text);
    else
        QMessageBox::critical(parentWidget(), QApplication::applicationDisplayName(), text);
    return oldName;
}

void RenameDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (parentWidget())
        move(parentWidget()->window()->geometry().center() - rect().center());
    newNameEdit->setFocus(Qt::OtherFocusReason);
    newNameEdit->selectAll();
}

void RenameDialog::reject()
{
    // Escape, the frame's close button and "キャンセル".
    confirmed = false;
    QDialog::reject();
}
