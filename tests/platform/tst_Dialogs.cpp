/*
 * Checks the Dialogs helpers in two ways. A test responder answers in place of a user and receives
 * each shown dialog as a Shown record. Real Qt dialogs are also clicked or closed by the test
 * itself. cleanup clears the responder after every test so that a real-dialog test never meets one
 * left behind.
 */
#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "platform/Dialogs.h"

class tst_Dialogs : public QObject
{
    Q_OBJECT
private slots:
    void cleanup() { Dialogs::clearTestResponder(); }

    void responderSeesWhatIsShown()
    {
        QList<Dialogs::Shown> seen;
        // The responder's return value becomes the dialog's result: AlternateButton for the
        // message dialog and 0 for the plain MsgBox.
        Dialogs::setTestResponder([&](const Dialogs::Shown &s) {
            seen << s;
            return s.kind == Dialogs::Kind::MessageDialog ? int(Dialogs::AlternateButton) : 0;
        });
        QWidget window;
        Dialogs::MsgBox(QStringLiteral("Login was not succesful."), &window);
        Dialogs::MessageDialogSpec msgSpec;
        msgSpec.icon = Dialogs::Icon::Caution;
        msgSpec.message = QStringLiteral("Quit?");
        msgSpec.explanation = QStringLiteral("Downloads are running.");
        msgSpec.actionCaption = QStringLiteral("Quit");
        msgSpec.cancelCaption = QStringLiteral("Cancel");
        msgSpec.alternateCaption = QStringLiteral("Later");
        msgSpec.parent = &window;
        msgSpec.windowModal = true;
        QCOMPARE(Dialogs::messageDialog(msgSpec), Dialogs::AlternateButton);

        QCOMPARE(seen.size(), 2);
        QCOMPARE(seen[0].kind, Dialogs::Kind::MsgBox);
        QCOMPARE(seen[0].text, QStringLiteral("Login was not succesful."));
        QCOMPARE(seen[0].parent, &window);
        QCOMPARE(seen[1].kind, Dialogs::Kind::MessageDialog);
        QCOMPARE(seen[1].text, QStringLiteral("Quit?"));
        QCOMPARE(seen[1].explanation, QStringLiteral("Downloads are running."));
        // The captions arrive in action, cancel, alternate order.
        QCOMPARE(seen[1].buttons, (QList<QString>{"Quit", "Cancel", "Later"}));
        QCOMPARE(seen[1].icon, Dialogs::Icon::Caution);
        QVERIFY(seen[1].windowModal);
        // recorded() keeps the same Shown entries the responder received, in order.
        QCOMPARE(Dialogs::recorded().size(), 2);
        QCOMPARE(Dialogs::recorded()[1].text, QStringLiteral("Quit?"));
    }

    void sheetAnswerArrivesAfterReturn()
    {
        // The responder is given the dialog itself, so it can fill in widgets before answering.
        Dialogs::setTestResponder([](const Dialogs::Shown &s) {
            // The responder may fill in the sheet as a user would.
            if (auto *edit = s.dialog->findChild<QLineEdit *>())
                edit->setText(QStringLiteral("KEY-123"));
            return int(QDialog::Accepted);
        });
        QWidget window;
        auto *sheet = new QDialog(&window);
        sheet->setWindowTitle(QStringLiteral("Activate"));
        auto *edit = new QLineEdit(sheet);
        QPointer<QDialog> guard(sheet);
        int result = -1;
        QString typed;
        bool returned = false;
        // The callback asserts that returned is already true, so it must run after showSheet
        // returns, never inside it.
        Dialogs::showSheet(sheet, [&](int r) {
            QVERIFY(returned);
            result = r;
            typed = edit->text(); // the sheet still exists in its callback
        });
        returned = true;
        QCOMPARE(result, -1);
        // QTRY spins the loop until the deferred callback has run.
        QTRY_COMPARE(result, int(QDialog::Accepted));
        QCOMPARE(typed, QStringLiteral("KEY-123"));
        QCOMPARE(Dialogs::recorded().value(0).kind, Dialogs::Kind::Sheet);
        QCOMPARE(Dialogs::recorded().value(0).text, QStringLiteral("Activate"));
        QTRY_VERIFY(guard.isNull()); // deleted after its callback
    }

    void realMessageDialogReportsTheClickedButton_data()
    {
        QTest::addColumn<QString>("click");
        QTest::addColumn<int>("expected");
        QTest::newRow("action") << "Quit" << int(Dialogs::ActionButton);
        QTest::newRow("cancel") << "Cancel" << int(Dialogs::CancelButton);
        QTest::newRow("alternate") << "Later" << int(Dialogs::AlternateButton);
    }

    void realMessageDialogReportsTheClickedButton()
    {
        // Without a responder a real box is shown; a user clicks one of its buttons.
        QFETCH(QString, click);
        QFETCH(int, expected);
        QString shownText;
        // messageDialog blocks in the box's own loop, so a zero timer fires only once the box is
        // up and active. It then finds the box and clicks the button with the given caption.
        QTimer::singleShot(0, this, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box)
                return;
            shownText = box->text() + "|" + box->informativeText();
            for (QAbstractButton *b : box->buttons())
                if (b->text() == click)
                    b->click();
        });
        Dialogs::MessageDialogSpec msgSpec;
        msgSpec.message = QStringLiteral("<b>Quit?</b>");
        msgSpec.explanation = QStringLiteral("Downloads are running.");
        msgSpec.actionCaption = QStringLiteral("Quit");
        msgSpec.cancelCaption = QStringLiteral("Cancel");
        msgSpec.alternateCaption = QStringLiteral("Later");
        QCOMPARE(int(Dialogs::messageDialog(msgSpec)), expected);
        // Markup in the message is passed through unchanged, and the explanation becomes the
        // informative text.
        QCOMPARE(shownText, QStringLiteral("<b>Quit?</b>|Downloads are running."));
    }

    void realSheetIsWindowModalAndCallsBack()
    {
        QWidget window;
        window.show();
        // The parent must be really shown so the sheet becomes a visible window-modal child.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto *sheet = new QDialog(&window);
        int result = -1;
        Dialogs::showSheet(sheet, [&](int r) { result = r; });
        QVERIFY(sheet->isVisible());
        QCOMPARE(sheet->windowModality(), Qt::WindowModal);
        QPointer<QDialog> guard(sheet);
        // Any done() code reaches the callback at once, as the next check needs no waiting; the
        // sheet is deleted later.
        sheet->done(7);
        QCOMPARE(result, 7);
        QTRY_VERIFY(guard.isNull());
    }
};

QTEST_MAIN(tst_Dialogs)
#include "tst_Dialogs.moc"
