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

enum class Kind { MsgBox, MessageDialog, Sheet, Window, SaveFile };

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
    QPointer<QDialog> dialog; // sheets and windows: the dialog itself, for the responder to fill in
};

// A save-file dialog's question: the proposed name and one file type.
struct SaveFileSpec
{
    QString defaultName;
    QString typeName;    // "Text files"
    QString typePattern; // "*.txt"
    QWidget *parent = nullptr;
};

// A modal box with the text and an OK button; returns when it is closed.
void MsgBox(const QString &text, QWidget *parent = nullptr);

// A modal message dialog; returns the button that closed it.
Button messageDialog(const MessageDialogSpec &spec);

// Shows the dialog modal to its parent window and returns at once. When it
// closes, onDone gets its result code (QDialog::Accepted / Rejected or a
// done() value), then the dialog is deleted.
void showSheet(QDialog *dialog, std::function<void(int)> onDone);

// Shows the dialog application-modal and returns its result when it has closed. With a
// responder set, the responder is asked once the modal loop runs (kind Window, the dialog in
// Shown::dialog); an answer of 0 or more then closes a dialog that is still open with that
// result, KeepOpen leaves it running.
inline constexpr int KeepOpen = -1;
int runModal(QDialog *dialog);

// Shows the dialog application-modal and returns at once; onDone gets its result when it has
// closed, then the dialog is deleted. A responder is asked as for runModal, once the dialog is
// on screen.
void openWindow(QDialog *dialog, std::function<void(int)> onDone);

// As openWindow, for a dialog the user did not just ask for: it is modal to nothing and does not
// take the keyboard from the window the user types in; the user moves to it when ready.
void openAside(QDialog *dialog, std::function<void(int)> onDone);

// The save-file dialog; the chosen path, or "" when it was cancelled. With a responder set,
// the file responder answers (kind SaveFile, the default name in Shown::text, the type in
// Shown::explanation); without one the answer is "".
QString saveFile(const SaveFileSpec &spec);
using FileResponder = std::function<QString(const Shown &)>;
void setFileTestResponder(FileResponder responder);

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
