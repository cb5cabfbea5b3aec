// What assistive tools read, through Qt's own accessibility interfaces: the drawn controls' names,
// roles and actions, the product rows named by their products, the Download Manager's rows with
// their file, progress and buttons, the fields named by their captions, and the windows' kinds.
#include "downloads/CodeTestFixture.h"

#include "account/winAccount.h"
#include "controls/ColorLabel.h"
#include "controls/CustomButton.h"
#include "controls/CustomPopUp.h"
#include "controls/CustomToggleButton.h"
#include "controls/CustomToggleButton1.h"
#include "controls/ZandrovexTextField.h"
#include "downloads/DownloadListBox.h"
#include "downloads/WorkThread.h"
#include "downloads/invalidCodeWindow.h"
#include "downloads/oneProductDownloadWindow.h"
#include "mainwindow/PagePanel.h"
#include "mainwindow/PlayDemoSounds.h"
#include "signin/winSignIn.h"
#include "signin/winSignInSuccess.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>

using namespace CodeTest;

namespace {

// Qt hands back the same cached interface for a given object each time, which lets later checks
// compare interfaces by pointer, as with relation.first == search.
QAccessibleInterface *iface(QObject *o)
{
    return QAccessible::queryAccessibleInterface(o);
}

// The interfaces that name the control as its label.
QList<QAccessibleInterface *> labelsOf(QAccessibleInterface *control)
{
    QList<QAccessibleInterface *> out;
    // Each relation pairs the related interface with its kind; only the interface is kept, so a
    // control with no label gives an empty list.
    for (const auto &relation : control->relations(QAccessible::Label))
        out << relation.first;
    return out;
}

} // namespace

// Builds the main window over store through start and checks what Qt's accessibility layer reports
// for it, its code sheets and the sign-in, account and download windows; store also sets file
// sizes and transfer rates for the download tests.
class tst_accessibility : public QObject
{
    Q_OBJECT
    DevStore store;
    // Null until initTestCase; control() and every test dereference it, so they depend on start
    // having returned a window.
    winMain *w = nullptr;

    // Every drawn control the main window and the code sheets show, by a name the test knows.
    QWidget *control(const QString &which)
    {
        PlayDemoSounds *p = w->PlayDemoSounds1;
        const QHash<QString, QWidget *> main{
            {"Home", w->Canvas9},       {"Catalog", w->Canvas10}, {"SignIn", w->labelSignIn},
            {"Verify", w->bVerify},     {"Cancel", w->bCancel},   {"Select Product", w->bDownload},
            {"Category", w->pmCategory}, {"Format", w->pmFormat}, {"Play Demo", p->b1},
            {"Play Demo 2", p->b2},     {"Play Demo 3", p->b3},   {"Play Demo 4", p->b4},
            {"Download Demo", p->b5}};
        // Main-window names are looked up first, names starting with "account " come from the
        // account window, the next three from the valid-code sheet, and any other name falls to
        // the invalid-code sheet's Try Again button, which is how the "Try Again" row reaches it.
        if (main.contains(which))
            return main.value(which);
        if (which.startsWith("account ")) {
            winAccount *a = winAccount::shared();
            const QHash<QString, QWidget *> account{{"account Account", a->tbAccount}, {"account Downloads", a->tbDownloads},
                                                    {"account Cancel", a->Canvas11}, {"account Update Account", a->pbUpdateAccount},
                                                    {"account Country", a->pmCountry}, {"account Question", a->pmQuestion}};
            // An "account " name missing from this table gives null.
            return account.value(which);
        }
        oneProductDownloadWindow *one = oneProductDownloadWindow::shared();
        if (which == "Download Now")
            return one->bcDownloadNow;
        if (which == "Download Later")
            return one->bcDownloadLater;
        if (which == "sheet Cancel")
            return one->bcOpenAccount;
        return invalidCodeWindow::shared()->bcTryAgain;
    }

private slots:
    void initTestCase()
    {
        QVERIFY((w = start(store)) != nullptr);
        setCode("5001", "sp", "1");
    }
    void cleanupTestCase()
    {
        // Tear-down puts the sheets and the sign-in and account windows before tidy() and the main
        // window last; a null from existing() is harmless, since deleting null does nothing.
        delete oneProductDownloadWindow::existing();
        delete invalidCodeWindow::existing();
        delete winSignIn::existing();
        delete winAccount::existing();
        tidy();
        delete winMain::existing();
    }

    void drawnControls_data()
    {
        QTest::addColumn<QString>("which");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("role");
        // Lists action names that must be offered, not the full set, since drawnControls only
        // checks that each is contained.
        QTest::addColumn<QStringList>("actions");
        QTest::addColumn<bool>("checkable");
        const QString press = QAccessibleActionInterface::pressAction();
        const QString toggle = QAccessibleActionInterface::toggleAction();
        const QString menu = QAccessibleActionInterface::showMenuAction();
        const int button = QAccessible::Button;
        QTest::newRow("Home tab") << "Home" << "Home" << int(QAccessible::PageTab) << QStringList{press} << false;
        QTest::newRow("SignIn label") << "SignIn" << "SignIn" << button << QStringList{press} << false;
        QTest::newRow("Verify") << "Verify" << "Verify" << button << QStringList{press} << false;
        QTest::newRow("panel Cancel") << "Cancel" << "Cancel" << button << QStringList{press} << false;
        QTest::newRow("Select Product") << "Select Product" << "Select Product" << button << QStringList{press} << false;
        // Pop-ups are combo boxes offering both show-menu and press; the Play Demo buttons are
        // checkable check boxes with press and toggle.
        QTest::newRow("Category") << "Category" << "Category" << int(QAccessible::ComboBox) << QStringList{menu, press} << false;
        QTest::newRow("Format") << "Format" << "Format" << int(QAccessible::ComboBox) << QStringList{menu, press} << false;
        const int onOff = QAccessible::CheckBox;
        QTest::newRow("Play Demo") << "Play Demo" << "Play Demo" << onOff << QStringList{press, toggle} << true;
        QTest::newRow("Play Demo 4") << "Play Demo 4" << "Play Demo 4" << onOff << QStringList{press, toggle} << true;
        QTest::newRow("Download Demo") << "Download Demo" << "Download Demo" << button << QStringList{press} << false;
        QTest::newRow("Download Now") << "Download Now" << "Download Now" << button << QStringList{press} << false;
        QTest::newRow("Download Later") << "Download Later" << "Download Later" << button << QStringList{press} << false;
        // The spoken name can differ from the lookup key: the valid-code sheet's bcOpenAccount
        // speaks as Cancel.
        QTest::newRow("sheet Cancel") << "sheet Cancel" << "Cancel" << button << QStringList{press} << false;
        QTest::newRow("Try Again") << "Try Again" << "Try Again" << button << QStringList{press} << false;
        // The account window's Downloads tab is a checkable Button, not a PageTab like the main
        // window's Home.
        QTest::newRow("account tab") << "account Downloads" << "Downloads" << button << QStringList{press, toggle} << true;
        QTest::newRow("account Cancel") << "account Cancel" << "Cancel" << button << QStringList{press} << false;
        QTest::newRow("Update Account") << "account Update Account" << "Update Account" << button << QStringList{press} << false;
        QTest::newRow("Country") << "account Country" << "Country" << int(QAccessible::ComboBox) << QStringList{menu, press} << false;
        QTest::newRow("Security question") << "account Question" << "Security question" << int(QAccessible::ComboBox) << QStringList{menu, press} << false;
    }
    // Each has a name, a role and its actions, and takes Tab.
    void drawnControls()
    {
        QFETCH(QString, which);
        QFETCH(QString, name);
        QFETCH(int, role);
        QFETCH(QStringList, actions);
        QFETCH(bool, checkable);
        QWidget *c = control(which);
        QAccessibleInterface *a = iface(c);
        QVERIFY(a && a->isValid());
        QCOMPARE(a->text(QAccessible::Name), name);
        QCOMPARE(int(a->role()), role);
        QAccessibleActionInterface *act = a->actionInterface();
        QVERIFY(act);
        for (const QString &action : actions)
            QVERIFY2(act->actionNames().contains(action), qPrintable(act->actionNames().join(',')));
        QCOMPARE(bool(a->state().checkable), checkable);
        // focusPolicy is a flag set, so the mask accepts TabFocus or StrongFocus, which includes
        // it.
        QVERIFY(c->focusPolicy() & Qt::TabFocus);
    }

    // Their actions do what a click does.
    void actionsAct()
    {
        ProductList *list = w->lbProductList;
        w->ppMain->setValue(1);
        list->SelectProductbyID("1"); // with two demos
        PlayDemoSounds *p = w->PlayDemoSounds1;
        QVERIFY(p->b1->isVisible());
        QAccessibleInterface *play = iface(p->b1);
        // Toggle checks the button, as one click would, and press then unchecks it, as a second
        // click would.
        play->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
        QVERIFY(p->b1->clicked());
        QVERIFY(play->state().checked);
        play->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QVERIFY(!play->state().checked);

        // The pop-up's value is the row it shows; its action opens its menu.
        CustomPopUp *popUp = w->pmFormat;
        // Three rows, so the value reads All at index 0 and WAV after the menu's last action is
        // triggered, showing the last action picks the last row.
        for (const char *row : {"All", "Separator", "WAV"})
            popUp->AddRow(row);
        popUp->setListIndex(0);
        QAccessibleInterface *format = iface(popUp);
        QCOMPARE(format->text(QAccessible::Value), QString("All"));
        format->actionInterface()->doAction(QAccessibleActionInterface::showMenuAction());
        // The show-menu action must leave a QMenu as the active popup; it is closed after the
        // trigger so no popup stays open for later tests.
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        QVERIFY(menu);
        menu->actions().last()->trigger();
        menu->close();
        QCOMPARE(format->text(QAccessible::Value), QString("WAV"));
    }

    // The product rows are named by the products, with their makers.
    void productRows()
    {
        ProductList *list = w->lbProductList;
        QAccessibleInterface *a = iface(list);
        QCOMPARE(int(a->role()), int(QAccessible::List));
        QCOMPARE(a->text(QAccessible::Name), QString("Products"));
        QAccessibleTableInterface *table = a->tableInterface();
        QVERIFY(table);
        QCOMPARE(table->rowCount(), list->RowCount());
        // At least four rows make rows 0, 1 and RowCount() - 1 three distinct rows, covering both
        // ends of the list.
        QVERIFY(list->RowCount() > 3);
        for (int row : {0, 1, list->RowCount() - 1}) {
            QAccessibleInterface *cell = table->cellAt(row, 0);
            QVERIFY(cell);
            // Name and description come from the same product's "name" and "company" values, so
            // each cell speaks its product and its maker.
            QCOMPARE(cell->text(QAccessible::Name), list->getProduct(row)->value("name"));
            QCOMPARE(cell->text(QAccessible::Description), list->getProduct(row)->value("company"));
        }
    }

    // Each row carries its file's name, its progress and its three buttons, which act.
    void downloadManagerRows()
    {
        // A file size of 4 × 1024 × 1024 = 4,194,304 against a rate of 256 × 1024 = 262,144, a
        // ratio of 16, keeps the downloads running long enough for progress to be read midway and
        // for job 2 to still be active when Pause is pressed.
        store.setFileSize("2", 4 * 1024 * 1024);
        store.setTransferRate(256 * 1024);
        winDownloadManager *m = winDownloadManager::shared();
        for (int n : {1, 2}) {
            // Each job fetches file n of product "2"; its title becomes the row's accessible name,
            // and startJob hands it to the manager.
            auto *job = new WorkThread;
            job->u = store.fileUrl("2", n);
            job->title = QString("File %1").arg(n);
            job->productID = "2";
            job->fileID = QString::number(n);
            m->startJob(job);
        }
        const QList<WorkThread *> &jobs = DownloadJobList::instance().downloadList();
        // Waits, up to kSlowStepMs, until job 2's status shows bytes arriving, then RefreshList
        // rebuilds the rows so row 1 carries that text as its description.
        QTRY_VERIFY_WITH_TIMEOUT(jobs.at(1)->DownloadStatus.contains("MB of"), kSlowStepMs);
        m->RefreshList();

        QAccessibleInterface *list = iface(m->lbDownloads);
        QCOMPARE(int(list->role()), int(QAccessible::List));
        QCOMPARE(list->childCount(), 2);
        QAccessibleInterface *row = list->child(1);
        QCOMPARE(int(row->role()), int(QAccessible::ListItem));
        QCOMPARE(row->text(QAccessible::Name), QString("File 2"));
        QVERIFY(row->text(QAccessible::Description).contains("MB of"));
        // Its progress as a value, in percent, growing as the file comes in; there once the reply's
        // length is known, which may come just after the first progress.
        QTRY_VERIFY_WITH_TIMEOUT(row->valueInterface(), kSlowStepMs);
        QAccessibleValueInterface *value = row->valueInterface();
        QCOMPARE(value->minimumValue().toDouble(), 0.0);
        QCOMPARE(value->maximumValue().toDouble(), 100.0);
        // The first reading must be below 100 so that a strictly larger later reading proves the
        // value tracks a download still in progress.
        const double first = value->currentValue().toDouble();
        QVERIFY2(first >= 0 && first < 100, qPrintable(QString::number(first)));
        QTRY_VERIFY_WITH_TIMEOUT(value->currentValue().toDouble() > first, kSlowStepMs);
        // Parent, index and child links must agree both ways so a screen reader can walk the tree
        // up and down.
        QCOMPARE(row->parent(), list);
        QCOMPARE(list->indexOfChild(row), 1);
        QCOMPARE(row->childCount(), 3);
        QStringList names;
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(int(row->child(i)->role()), int(QAccessible::Button));
            QCOMPARE(row->child(i)->parent(), row);
            names << row->child(i)->text(QAccessible::Name);
        }
        QCOMPARE(names, (QStringList{"Pause", "Remove", "Show in Folder"}));

        QAccessibleInterface *pause = row->child(0);
        QVERIFY(pause->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
        // Pausing row 2 stops only its job while job 1 keeps running; the button's name turns to
        // Resume at once, while the description reaches "Download was stopped." only later, hence
        // the wait.
        pause->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QVERIFY(!jobs.at(1)->isActive());
        QVERIFY(jobs.at(0)->isActive());
        QCOMPARE(pause->text(QAccessible::Name), QString("Resume"));
        QTRY_COMPARE_WITH_TIMEOUT(row->text(QAccessible::Description), QString("Download was stopped."), kSlowStepMs);

        // Removing a row takes its interfaces with it.
        const QAccessible::Id removed = QAccessible::uniqueId(row);
        row->child(1)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(list->childCount(), 1);
        QVERIFY(!QAccessible::accessibleInterface(removed));
        QCOMPARE(list->child(0)->text(QAccessible::Name), QString("File 1"));
        // Resets the transfer rate and calls tidy() before the next test adds its own jobs.
        store.setTransferRate(0);
        tidy();
    }

    // Removing the focused last row by its Remove key leaves the keyboard, and the screen reader,
    // on the row that is now last.
    void removingTheFocusedLastRowKeepsTheFocusOnTheNewLast()
    {
        winDownloadManager *m = winDownloadManager::shared();
        for (int n : {1, 2, 3}) {
            auto *job = new WorkThread; // never run: its row says so
            job->title = QString("File %1").arg(n);
            // Appended straight to the job list instead of through startJob, so they never start;
            // RefreshList makes one row per job, three in all.
            DownloadJobList::instance().append(job);
        }
        m->RefreshList();
        QCOMPARE(m->lbDownloads->RowCount(), 3);
        m->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m));
        m->lbDownloads->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(m->lbDownloads->hasFocus());
        // End selects index 2, the last row; Right moves to its Remove button and Space presses
        // it.
        QTest::keyClick(m->lbDownloads, Qt::Key_End);
        QCOMPARE(m->lbDownloads->ListIndex, 2);
        QTest::keyClick(m->lbDownloads, Qt::Key_Right); // to its Remove button
        QTest::keyClick(m->lbDownloads, Qt::Key_Space);
        QCOMPARE(m->lbDownloads->RowCount(), 2);
        // With two rows left, the index drops to 1, the new last row, and the accessible focus
        // child follows it as File 2; Up then reaching 0 shows keyboard movement resumes from
        // there.
        QCOMPARE(m->lbDownloads->ListIndex, 1);
        QAccessibleInterface *focus = iface(m->lbDownloads)->focusChild();
        QVERIFY(focus);
        QCOMPARE(focus->text(QAccessible::Name), QString("File 2"));
        QTest::keyClick(m->lbDownloads, Qt::Key_Up);
        QCOMPARE(m->lbDownloads->ListIndex, 0);
        tidy();
    }

    // The fields are named by their captions, and the captions point to them.
    void fieldsAndTheirLabels()
    {
        QAccessibleInterface *search = iface(w->txtBrowse);
        QCOMPARE(search->text(QAccessible::Name), QString("Search"));
        QAccessibleInterface *searchLabel = iface(w->Label10);
        bool labels = false;
        // Label10 must report a Labelled relation back to the search field; the pointer comparison
        // relies on cached interfaces.
        for (const auto &relation : searchLabel->relations(QAccessible::Labelled))
            labels |= relation.first == search;
        QVERIFY(labels);
        QCOMPARE(iface(w->txtDownloadCode)->text(QAccessible::Name), QString("Download Code"));
        // Each pop-up has exactly one label: lbCategory for Category and Label1 for Format.
        QCOMPARE(labelsOf(iface(w->pmCategory)), QList<QAccessibleInterface *>{iface(w->lbCategory)});
        QCOMPARE(labelsOf(iface(w->pmFormat)), QList<QAccessibleInterface *>{iface(w->Label1)});

        winSignIn *s = winSignIn::shared();
        // The sign-in fields take their captions' text as names, trailing colons included, and are
        // labelled by Label3 and Label4.
        QCOMPARE(iface(s->tfUsername)->text(QAccessible::Name), QString("Username:"));
        QCOMPARE(iface(s->tfPassword)->text(QAccessible::Name), QString("Password:"));
        QCOMPARE(labelsOf(iface(s->tfUsername)), QList<QAccessibleInterface *>{iface(s->Label3)});
        QCOMPARE(labelsOf(iface(s->tfPassword)), QList<QAccessibleInterface *>{iface(s->Label4)});
    }

    // Windows are frames, sheets are dialogs named by their headlines.
    void windowsAreFramesAndDialogs()
    {
        // Main, sign-in and download-manager windows report Window; the two code sheets report
        // Dialog.
        QCOMPARE(int(iface(w)->role()), int(QAccessible::Window));
        QCOMPARE(int(iface(winSignIn::shared())->role()), int(QAccessible::Window));
        QCOMPARE(iface(winSignIn::shared())->text(QAccessible::Name), QString("Sign In"));
        QCOMPARE(int(iface(winDownloadManager::shared())->role()), int(QAccessible::Window));
        QAccessibleInterface *sheet = iface(oneProductDownloadWindow::shared());
        QCOMPARE(int(sheet->role()), int(QAccessible::Dialog));
        QCOMPARE(sheet->text(QAccessible::Name), QString("This Download Code is valid"));
        QVERIFY(sheet->text(QAccessible::Description).contains("Dusty Breaks Vol. 1"));
        // The success window has an empty title yet still speaks its message as its name; it is
        // deleted through the QPointer so it does not linger.
        QPointer<winSignInSuccess> success = winSignInSuccess::shared();
        QCOMPARE(iface(success)->text(QAccessible::Name), QString("You are now signed in."));
        QCOMPARE(success->windowTitle(), QString());
        delete success.data();
        QAccessibleInterface *invalid = iface(invalidCodeWindow::shared());
        QCOMPARE(int(invalid->role()), int(QAccessible::Dialog));
        QCOMPARE(invalid->text(QAccessible::Name), QString("Sorry that download code is not valid."));
        tidy();
    }
};

int main(int argc, char **argv)
{
    // Runs the test object through the fixture's exec with the command-line arguments.
    return exec<tst_accessibility>(argc, argv);
}

#include "tst_accessibility.moc"
