#include "platform/Dialogs.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

namespace Dialogs {

namespace {

Responder &responder()
{
    static Responder r;
    return r;
}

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

int answer(const Shown &shown)
{
    log().append(shown);
    return responder()(shown);
}

} // namespace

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
    if (responder()) {
        Shown shown;
        shown.kind = Kind::MsgBox;
        shown.text = text;
        shown.buttons = {QStringLiteral("OK")};
        shown.parent = parent;
        answer(shown);
        return;
    }
    QMessageBox box(parent);
    box.setWindowTitle(QApplication::applicationDisplayName());
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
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
        return Button(answer(shown));
    }
    QMessageBox box(spec.parent);
    box.setWindowTitle(QApplication::applicationDisplayName());
    box.setIcon(toQtIcon(spec.icon));
    box.setTextFormat(Qt::PlainText);
    box.setText(spec.message);
    box.setInformativeText(spec.explanation);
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
    box.exec();
    QAbstractButton *clicked = box.clickedButton();
    if (clicked == action)
        return ActionButton;
    if (alternate && clicked == alternate)
        return AlternateButton;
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
    dialog->setWindowModality(dialog->parentWidget() ? Qt::WindowModal : Qt::ApplicationModal);
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, onDone](int result) {
        if (onDone)
            onDone(result);
        dialog->deleteLater();
    });
    dialog->open();
}

int runModal(QDialog *dialog)
{
    if (!dialog)
        return QDialog::Rejected;
    dialog->setWindowModality(Qt::ApplicationModal);
    if (responder()) {
        Shown shown;
        shown.kind = Kind::Window;
        shown.text = dialog->windowTitle();
        shown.parent = dialog->parentWidget();
        shown.dialog = dialog;
        QPointer<QDialog> guard(dialog);
        // Asked from inside the modal loop, with the window on screen.
        QTimer::singleShot(0, dialog, [guard, shown] {
            const int result = answer(shown);
            if (result >= 0 && guard && guard->isVisible())
                guard->done(result);
        });
    }
    return dialog->exec();
}

QString saveFile(const SaveFileSpec &spec)
{
    const QString filter = spec.typeName + QStringLiteral(" (") + spec.typePattern + QLatin1Char(')');
    if (responder() || fileResponder()) {
        Shown shown;
        shown.kind = Kind::SaveFile;
        shown.text = spec.defaultName;
        shown.explanation = filter;
        shown.parent = spec.parent;
        log().append(shown);
        return fileResponder() ? fileResponder()(shown) : QString();
    }
    return QFileDialog::getSaveFileName(spec.parent, QString(), spec.defaultName, filter);
}

} // namespace Dialogs
