#pragma once

#include <QDialog>
#include <QString>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

// The rename dialog "ファイル名の変更": the present name, an arrow, an edit
// with the new name and the buttons "変更" and "キャンセル".  Enter confirms
// ("変更" is the default button; a focused button takes Enter itself) and
// Escape cancels.  A fixed-size dialog with a dialog's frame
// (base/DialogFrame.h).  One dialog per use, owned by the window that opens
// it; UI thread.  The rename itself runs on a worker thread: a share that
// stops answering costs the user kRenameWaitMs at most.
class RenameDialog : public QDialog
{
    Q_OBJECT
public:
    explicit RenameDialog(QWidget *owner = nullptr);

    QLabel *currentName;      // the file's present name
    QLabel *arrow;            // "⇓"
    QLineEdit *newNameEdit;   // the new name as typed
    QPushButton *renameButton; // "変更": confirm
    QPushButton *cancelButton; // "キャンセル": cancel
    bool confirmed = false;   // true once the user confirmed
    QString folder;           // folder of the file, trailing delimiter

    // Shows a failure to the user; the window binds its error message here.
    // Without it a plain critical message box is shown.
    std::function<void(const QString &text)> showError;

    // Puts `name` into both the label and the edit.
    void setFileName(const QString &name);

    // Renames folder + the present name to folder + the typed name with
    // ".pdf" as its extension, never replacing an existing file (the check
    // and the move are one step of the file system's, made on a worker).
    // Returns the name to show afterwards: the new one, or the old one after
    // a failure (reported through showError).  A rename the file system has
    // not answered within kRenameWaitMs counts as failed.
    QString renameFile();
    static constexpr int kRenameWaitMs = 5000;

    // Escape and the close button leave `confirmed` false.
    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;
};
