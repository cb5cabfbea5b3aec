/*
 * Routes message boxes, message dialogs, sheets, windows and save-file dialogs either to a test
 * responder or to real Qt widgets. With a responder set, each request becomes a Shown record,
 * appended to a shared log and answered. Boxes, message dialogs, sheets and saves are not shown
 * then. Windows are still shown and answered later from the event loop. Without a responder, each
 * box gets an owner window and runs in its own event loop, and KeepAbove re-attaches it whenever
 * its owner's native window is made anew; sheets and windows return at once and report through
 * onDone before being deleted later.
 */
#include "platform/Dialogs.h"

#include <QApplication>
#include <QDialog>
#include <QEventLoop>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QWindow>

namespace Dialogs {

namespace {

// Function-local statics, made on first use: the responder, the file responder and the log are
// shared by every call in the program.
Responder &responder()
{
    static Responder r;
    return r;
}

// Note, and any value not listed, falls through to Information.
QMessageBox::Icon toQtIcon(Icon icon)
{
    switch (icon) {
    case Icon::Caution: return QMessageBox::Warning;
    case Icon::Stop: return QMessageBox::Critical;
    case Icon::Question: return QMessageBox::Question;
    case Icon::Note: break;
    }
    return QMessageBox::Information;
}

FileResponder &fileResponder()
{
    static FileResponder r;
    return r;
}

QList<Shown> &log()
{
    static QList<Shown> l;
    return l;
}

// Logs before asking, so recorded() lists every question in the order asked; the responder's int
// is the answer code.
int answer(const Shown &shown)
{
    // Lets the caller's filter remain in the event chain.
    log().append(shown);
    return responder()(shown);
}

// The window a box without a parent belongs to: the one in front, else any open one.
QWidget *ownerFor(QWidget *parent)
{
    if (parent)
        return parent->window();
    if (QWidget *active = QApplication::activeWindow())
        return active;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        const Qt::WindowType type = w->windowType();
        if (w->isVisible() && type != Qt::Popup && type != Qt::ToolTip && type != Qt::Desktop)
            return w;
    }
    return nullptr;
}

// Keeps a shown dialog above its owner. When the owner's native window is made anew (a window
// does that when it first gets a web view), the window system no longer knows the dialog
// belongs to it and may stack the owner above; shown again, the dialog is attached to the new
// native window.
class KeepAbove : public QObject
{
public:
    // Parented to the dialog, so it is deleted with it; the QPointer members go null if either
    // window is deleted first.
    KeepAbove(QDialog *dialog, QWidget *owner) : QObject(dialog), dialog(dialog), owner(owner)
    {
        if (owner)
            owner->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The pending flag folds several WinIdChange events that come before the loop runs into
        // one re-attach.
        if (watched == owner && event->type() == QEvent::WinIdChange && !pending) {
            pending = true;
            QTimer::singleShot(0, this, [this] { attachAgain(); });
        }
        // Returns false, so the owner still receives every event.
        return false;
    }

private:
    void attachAgain()
    {
        pending = false;
        if (!dialog || !owner || !dialog->isVisible() || !owner->windowHandle())
            return;
        // Hiding and showing again is what makes the window system take the new transient parent;
        // winId() forces a native window, so windowHandle() below is not null.
        dialog->hide();
        dialog->winId();
        dialog->windowHandle()->setTransientParent(owner->windowHandle());
        dialog->show();
        dialog->raise();
        dialog->activateWindow();
    }

    QPointer<QDialog> dialog;
    QPointer<QWidget> owner;
    bool pending = false;
};

// Runs a box modal to the whole program and returns when it is closed. Not QDialog::exec: a
// running exec ends when the box is hidden, which re-attaching it to its owner needs.
void runBox(QDialog &box)
{
    // The owner is the parent's top-level window, or none for a box without a parent.
    new KeepAbove(&box, box.parentWidget() ? box.parentWidget()->window() : nullptr);
    box.setWindowModality(Qt::ApplicationModal);
    QEventLoop loop;
    QObject::connect(&box, &QDialog::finished, &loop, &QEventLoop::quit);
    box.show();
    box.raise();
    box.activateWindow();
    loop.exec(QEventLoop::DialogExec);
}

} // namespace

// Setting a responder also empties the log, so recorded() starts from this point.
void setTestResponder(Responder r)
{
    responder() = std::move(r);
    log().clear();
}

QList<Shown> recorded()
{
    return log();
}

void clearRecorded()
{
    log().clear();
}

// Leaves the log as it is, so a test can still read recorded() afterwards.
void clearTestResponder()
{
    responder() = nullptr;
    fileResponder() = nullptr;
}

void setFileTestResponder(FileResponder r)
{
    fileResponder() = std::move(r);
}

bool hasTestResponder()
{
    return bool(responder());
}

void MsgBox(const QString &text, QWidget *parent)
{
    // The responder's answer is discarded here: a box has only OK.
    if (responder()) {
        Shown shown;
        shown.kind = Kind::MsgBox;
        shown.text = text;
        shown.buttons = {QStringLiteral("OK")};
        shown.parent = parent;
        answer(shown);
        return;
    }
    QMessageBox box(ownerFor(parent));
    box.setWindowTitle(QApplication::applicationDisplayName());
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
    box.setStandardButtons(QMessageBox::Ok);
    runBox(box);
}

Button messageDialog(const MessageDialogSpec &spec)
{
    if (responder()) {
        Shown shown;
        shown.kind = Kind::MessageDialog;
        shown.text = spec.message;
        shown.explanation = spec.explanation;
        shown.icon = spec.icon;
        shown.buttons.append(spec.actionCaption);
        if (!spec.cancelCaption.isEmpty())
            shown.buttons.append(spec.cancelCaption);
        if (!spec.alternateCaption.isEmpty())
            shown.buttons.append(spec.alternateCaption);
        shown.windowModal = spec.windowModal;
        shown.parent = spec.parent;
        // The int is cast straight to Button, not used as an index into buttons: a responder
        // returning 2 gets AlternateButton even without an alternate caption.
        return Button(answer(shown));
    }
    QMessageBox box(ownerFor(spec.parent));
    box.setWindowTitle(QApplication::applicationDisplayName());
    box.setIcon(toQtIcon(spec.icon));
    box.setTextFormat(Qt::PlainText);
    box.setText(spec.message);
    box.setInformativeText(spec.explanation);
    // Window-modal only when there is a parent to be modal to; otherwise runBox makes it
    // application-modal.
    if (spec.windowModal && spec.parent)
        box.setWindowModality(Qt::WindowModal);
    QAbstractButton *action = box.addButton(spec.actionCaption, QMessageBox::AcceptRole);
    QAbstractButton *cancel = nullptr;
    QAbstractButton *alternate = nullptr;
    if (!spec.cancelCaption.isEmpty())
        cancel = box.addButton(spec.cancelCaption, QMessageBox::RejectRole);
    if (!spec.alternateCaption.isEmpty())
        alternate = box.addButton(spec.alternateCaption, QMessageBox::DestructiveRole);
    box.setDefaultButton(qobject_cast<QPushButton *>(action));
    if (cancel)
        box.setEscapeButton(cancel);
    // open() with a local loop instead of runBox, which would override the window modality with
    // ApplicationModal.
    if (spec.windowModal && spec.parent) {
        new KeepAbove(&box, spec.parent->window());
        QEventLoop loop;
        QObject::connect(&box, &QDialog::finished, &loop, &QEventLoop::quit);
        box.open();
        loop.exec(QEventLoop::DialogExec);
    } else {
        runBox(box);
    }
    QAbstractButton *clicked = box.clickedButton();
    if (clicked == action)
        return ActionButton;
    if (alternate && clicked == alternate)
        return AlternateButton;
    // With a Cancel button, any other close counts as Cancel. Without one, a close with no clicked
    // button also counts as Cancel, and any other clicked button counts as Action.
    return cancel || !clicked ? CancelButton : ActionButton;
}

void showSheet(QDialog *dialog, std::function<void(int)> onDone)
{
    if (!dialog)
        return;
    if (responder()) {
        Shown shown;
        shown.kind = Kind::Sheet;
        shown.text = dialog->windowTitle();
        shown.windowModal = true;
        shown.parent = dialog->parentWidget();
        shown.dialog = dialog;
        // Because the timer's context is the dialog, deleting the dialog before the loop runs
        // cancels the call, and onDone never runs.
        const int result = answer(shown);
        // As with a real sheet, the answer arrives after showSheet has returned.
        QPointer<QDialog> guard(dialog);
        QTimer::singleShot(0, dialog, [guard, result, onDone] {
            if (onDone)
                onDone(result);
            if (guard)
                guard->deleteLater();
        });
        return;
    }
    // Modal to the parent's window if there is one, else to the whole program.
    dialog->setWindowModality(dialog->parentWidget() ? Qt::WindowModal : Qt::ApplicationModal);
    if (dialog->parentWidget())
        new KeepAbove(dialog, dialog->parentWidget()->window());
    // onDone runs before deleteLater, so it can still read the dialog's fields.
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, onDone](int result) {
        if (onDone)
            onDone(result);
        dialog->deleteLater();
    });
    dialog->open();
}

// The test responder answers a window from the loop, once it is on screen (inside the modal loop
// for runModal).
static void answerOnceShown(QDialog *dialog)
{
    if (!responder())
        return;
    Shown shown;
    shown.kind = Kind::Window;
    shown.text = dialog->windowTitle();
    shown.parent = dialog->parentWidget();
    shown.dialog = dialog;
    QPointer<QDialog> guard(dialog);
    // Deferred to the event loop: for runModal this fires inside exec, once the dialog is up.
    QTimer::singleShot(0, dialog, [guard, shown] {
        const int result = answer(shown);
        // KeepOpen (-1) or a dialog already closed or deleted leaves things as they are.
        if (result >= 0 && guard && guard->isVisible())
            guard->done(result);
    });
}

int runModal(QDialog *dialog)
{
    if (!dialog)
        return QDialog::Rejected;
    dialog->setWindowModality(Qt::ApplicationModal);
    // Set up before exec, which blocks until the dialog closes.
    answerOnceShown(dialog);
    return dialog->exec();
}

void openWindow(QDialog *dialog, std::function<void(int)> onDone)
{
    if (!dialog)
        return;
    dialog->setWindowModality(Qt::ApplicationModal);
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, onDone](int result) {
        if (onDone)
            onDone(result);
        dialog->deleteLater();
    });
    dialog->open();
    answerOnceShown(dialog);
}

void openAside(QDialog *dialog, std::function<void(int)> onDone)
{
    if (!dialog)
        return;
    dialog->setWindowModality(Qt::NonModal);
    // Shown without taking focus from the window being typed in.
    dialog->setAttribute(Qt::WA_ShowWithoutActivating);
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, onDone](int result) {
        if (onDone)
            onDone(result);
        dialog->deleteLater();
    });
    dialog->show();
    answerOnceShown(dialog);
}

QString saveFile(const SaveFileSpec &spec)
{
    // For example "Text files" and "*.txt" give "Text files (*.txt)".
    const QString filter = spec.typeName + QStringLiteral(" (") + spec.typePattern + QLatin1Char(')');
    // A plain responder alone also keeps the real dialog away and answers "". The request is
    // logged here directly, and the plain responder is never asked.
    if (responder() || fileResponder()) {
        Shown shown;
        shown.kind = Kind::SaveFile;
        shown.text = spec.defaultName;
        shown.explanation = filter;
        shown.parent = spec.parent;
        log().append(shown);
        return fileResponder() ? fileResponder()(shown) : QString();
    }
    // An empty caption leaves the dialog's title to Qt.
    return QFileDialog::getSaveFileName(spec.parent, QString(), spec.defaultName, filter);
}

} // namespace Dialogs
