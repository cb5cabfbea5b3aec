#pragma once
// Every message box, message dialog and sheet the program shows goes through
// here, so that tests can answer them (setTestResponder) instead of a user.
#include <QList>
#include <QPointer>
#include <QString>
#include <functional>

class QDialog;
class QWidget;

namespace Dialogs {

enum class Icon { Note, Caution, Stop, Question };

// Which button closed a message dialog.
enum Button { CancelButton = 0, ActionButton = 1, AlternateButton = 2 };

struct MessageDialogSpec
{
    Icon icon = Icon::Note;
    QString message;
    QString explanation;
    QString actionCaption = QStringLiteral("OK");
    QString cancelCaption;    // empty: no Cancel button
    QString alternateCaption; // empty: no alternate button
    QWidget *parent = nullptr;
    bool windowModal = false; // modal to the parent window only (a sheet)
};

enum class Kind { MsgBox, MessageDialog, Sheet };

// What was shown, as a test responder sees it.
struct Shown
{
    Kind kind = Kind::MsgBox;
    QString text;        // the box's text or the dialog's message
    QString explanation; // message dialogs only
    Icon icon = Icon::Note;
    QList<QString> buttons; // captions, action first, then cancel, then alternate
    bool windowModal = false;
    QWidget *parent = nullptr;
    QPointer<QDialog> dialog; // sheets: the dialog itself, for the responder to fill in
};

// A modal box with the text and an OK button; returns when it is closed.
void MsgBox(const QString &text, QWidget *parent = nullptr);

// A modal message dialog; returns the button that closed it.
Button messageDialog(const MessageDialogSpec &spec);

// Shows the dialog modal to its parent window and returns at once. When it
// closes, onDone gets its result code (QDialog::Accepted / Rejected or a
// done() value), then the dialog is deleted.
void showSheet(QDialog *dialog, std::function<void(int)> onDone);

// With a responder set, nothing is shown: the responder answers each dialog
// (a Button for message dialogs, a result code for sheets; ignored for boxes).
using Responder = std::function<int(const Shown &)>;
void setTestResponder(Responder responder);
void clearTestResponder();
bool hasTestResponder();
// Everything answered by a responder since it was set, oldest first.
QList<Shown> recorded();
void clearRecorded();

} // namespace Dialogs
