// The menu bar: its four menus and their items, reached by name.
#include "core/MenuBar1.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QTest>

class tst_MenuBar1 : public QObject
{
    Q_OBJECT
private slots:
    void menus()
    {
        // shared() must hand back the same bar on every call. Every test here reaches the same
        // actions through it.
        MenuBar1 *bar = MenuBar1::shared();
        QCOMPARE(MenuBar1::shared(), bar);
        QStringList titles, names;
        // Each top-level action of the bar carries its menu. The action text is the caption, with
        // & marking the mnemonic. The menu's objectName is the name that menu() looks up.
        for (QAction *action : bar->actions()) {
            titles << action->text();
            names << action->menu()->objectName();
        }
        QCOMPARE(titles, (QStringList{"&File", "&Edit", "Navigation", "Help"}));
        QCOMPARE(names, (QStringList{"FileMenu", "EditMenu", "NavigationMenu", "HelpMenu"}));
    }

    // Rows list the items in menu order. Separators have object names of their own, and every name
    // across the bar is distinct, because items() checks that item(name) finds that very action.
    void items_data()
    {
        QTest::addColumn<QString>("menu");
        QTest::addColumn<QStringList>("items"); // name|caption|shortcut, "-" captions for separators
        QTest::newRow("File") << "FileMenu" << QStringList{"FileQuit|&Quit|Ctrl+Q"};
        QTest::newRow("Edit") << "EditMenu"
                              << QStringList{"EditUndo|&Undo|Ctrl+Z", "UntitledMenu1|-|",     "EditCut|Cu&t|Ctrl+X",
                                             "EditCopy|&Copy|Ctrl+C", "EditPaste|&Paste|Ctrl+V", "EditClear|&Delete|",
                                             "UntitledMenu0|-|",     "EditSelectAll|Select &All|Ctrl+A"};
        QTest::newRow("Navigation") << "NavigationMenu"
                                    << QStringList{"NavigationHome|Home|Ctrl+1",
                                                   "NavigationProductListing|Product Listing|Ctrl+2",
                                                   "UntitledSeparator0|-|",
                                                   "NavigationAccountPanel|Account Panel|",
                                                   "NavigationDownloadHistory|Download History|",
                                                   "UntitledSeparator|-|",
                                                   "DownloadItem|Download Manager|Ctrl+3"};
        QTest::newRow("Help") << "HelpMenu"
                              << QStringList{"mItemBugReport|Create BugReport|", "mItemFeature|Create Feature Request|",
                                             "mItemCheckUpdate|Check for Updates|", "UntitledSeparator1|-|",
                                             "HelpHelp|Help|", "HelpAbout|About|"};
    }

    void items()
    {
        QFETCH(QString, menu);
        QFETCH(QStringList, items);
        MenuBar1 *bar = MenuBar1::shared();
        QMenu *m = bar->menu(menu);
        QVERIFY(m);
        QStringList seen;
        // Each action is flattened to name|caption|shortcut. A separator's caption is written as
        // "-". PortableText spells shortcuts the same way on every platform, for example Ctrl+Q.
        // An action without a shortcut leaves the third field empty.
        for (QAction *action : m->actions()) {
            seen << action->objectName() + "|" + (action->isSeparator() ? QString("-") : action->text()) + "|"
                    + action->shortcut().toString(QKeySequence::PortableText);
            QVERIFY(action->isVisible());
            QVERIFY(!action->isChecked());
            // item() searches the whole bar, not only this menu, and must return this exact
            // action.
            QCOMPARE(bar->item(action->objectName()), action);
        }
        QCOMPARE(seen, items);
    }

    // The edit commands act on whichever widget has focus. So a real window is shown and made
    // active, and the field is focused, before any action is triggered.
    void editCommandsActOnTheFocusedField()
    {
        QWidget window;
        auto *field = new QLineEdit(&window);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        field->setFocus();
        QTRY_VERIFY(field->hasFocus());
        field->setText("hello world");
        // The order is select all, then delete the selection, then undo. Undo brings back "hello
        // world" only if Delete acted on the field itself, so that the change went onto the
        // field's own undo history.
        MenuBar1::shared()->item("EditSelectAll")->trigger();
        QCOMPARE(field->selectedText(), QString("hello world"));
        MenuBar1::shared()->item("EditClear")->trigger();
        QCOMPARE(field->text(), QString());
        MenuBar1::shared()->item("EditUndo")->trigger();
        QCOMPARE(field->text(), QString("hello world"));
    }
};

QTEST_MAIN(tst_MenuBar1)
#include "tst_MenuBar1.moc"
