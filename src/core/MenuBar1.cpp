/*
 * Builds a shared menu bar with named File, Edit, Navigation and Help menus, lets its shortcuts
 * work in every ordinary window, and routes the Edit commands to the focused control. shared()
 * creates the bar on its first call and keeps it in a QPointer, so once the bar is destroyed the
 * next call makes a new one; existing() never creates one. A helper object watches every Show
 * event in the program and passes each shown widget to serveWindow, which copies the bar's
 * shortcut actions into that window. Actions and menus carry object names, which item() and menu()
 * look up.
 */
#include "core/MenuBar1.h"

#include "core/App.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextEdit>
#include <QWebEnginePage>
#include <QWebEngineView>

namespace {
QPointer<MenuBar1> sharedBar;
}

// Watches the whole program for windows coming up. An object of its own: the menu bar's Alt
// handling adds and removes the bar itself as an application filter, which would end this.
class MenuBarWindowServer : public QObject
{
public:
    // Parented to the bar, so it is deleted with it; as a filter on qApp it sees the events of
    // every object.
    explicit MenuBarWindowServer(MenuBar1 *bar) : QObject(bar), bar(bar) { qApp->installEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && watched->isWidgetType())
            bar->serveWindow(static_cast<QWidget *>(watched));
        // Returning false lets the Show event still reach its widget.
        return false;
    }

private:
    MenuBar1 *bar;
};

MenuBar1 *MenuBar1::shared()
{
    if (!sharedBar)
        sharedBar = new MenuBar1;
    return sharedBar;
}

MenuBar1 *MenuBar1::existing()
{
    return sharedBar;
}

MenuBar1::MenuBar1(QWidget *parent)
    : QMenuBar(parent)
{
    setObjectName(QStringLiteral("MenuBar1"));
    FileMenu();
    EditMenu();
    NavigationMenu();
    HelpMenu();
    // The bar belongs to the program, not to the window that shows it: its shortcuts reach every
    // window of the program that comes to the front.
    new MenuBarWindowServer(this);
}

void MenuBar1::serveWindow(QWidget *window)
{
    // Skips child widgets and modal windows, and then popups, tooltips, splash screens and the
    // desktop, which get no menu shortcuts.
    if (!window->isWindow() || window->windowModality() != Qt::NonModal)
        return;
    const Qt::WindowType type = window->windowType();
    if (type == Qt::Popup || type == Qt::ToolTip || type == Qt::SplashScreen || type == Qt::Desktop)
        return;
    // Only actions parented directly to the bar are copied: addItem and addSeparatorItem parent
    // them there, while a menu's own action belongs to its QMenu. The contains test keeps a window
    // that is shown again from getting the same action twice.
    for (QAction *action : findChildren<QAction *>(Qt::FindDirectChildrenOnly)) {
        if (!action->shortcut().isEmpty() && !window->actions().contains(action))
            window->addAction(action);
    }
}

QAction *MenuBar1::item(const QString &name) const
{
    // Searches all descendants by object name and returns the first match, or null when none has
    // that name.
    return findChild<QAction *>(name);
}

QMenu *MenuBar1::menu(const QString &name) const
{
    return findChild<QMenu *>(name);
}

QMenu *MenuBar1::addNamedMenu(const QString &name, const QString &caption)
{
    QMenu *m = addMenu(caption);
    m->setObjectName(name);
    // The suffix keeps the menu's bar-level action apart from the menu's own name, so
    // item("FileMenu") does not return it.
    m->menuAction()->setObjectName(name + QStringLiteral("Action"));
    return m;
}

QAction *MenuBar1::addItem(QMenu *menu, const QString &name, const QString &caption, const QString &shortcut)
{
    // Parented to the bar rather than the menu, so serveWindow finds it as a direct child; an
    // empty shortcut text leaves the action without one.
    auto *action = new QAction(caption, this);
    action->setObjectName(name);
    if (!shortcut.isEmpty())
        action->setShortcut(QKeySequence(shortcut));
    menu->addAction(action);
    return action;
}

QAction *MenuBar1::addSeparatorItem(QMenu *menu, const QString &name)
{
    auto *action = new QAction(this);
    action->setObjectName(name);
    action->setSeparator(true);
    menu->addAction(action);
    return action;
}

void MenuBar1::FileMenu()
{
    QMenu *m = addNamedMenu(QStringLiteral("FileMenu"), QStringLiteral("&File"));
    QAction *quit = addItem(m, QStringLiteral("FileQuit"), QStringLiteral("&Quit"), QStringLiteral("Ctrl+Q"));
    // QuitRole lets the platform move the item into its own application menu where it has one.
    quit->setMenuRole(QAction::QuitRole);
    // A quit request, which runs the quit check.
    connect(quit, &QAction::triggered, this, [] {
        // Without an App instance, the event loop is ended directly and no quit check runs.
        if (App *app = App::instance())
            app->Quit(0);
        else
            QCoreApplication::quit();
    });
}

void MenuBar1::EditMenu()
{
    QMenu *m = addNamedMenu(QStringLiteral("EditMenu"), QStringLiteral("&Edit"));
    connect(addItem(m, QStringLiteral("EditUndo"), QStringLiteral("&Undo"), QStringLiteral("Ctrl+Z")),
            &QAction::triggered, this, [this] { editCommand("undo"); });
    addSeparatorItem(m, QStringLiteral("UntitledMenu1"));
    connect(addItem(m, QStringLiteral("EditCut"), QStringLiteral("Cu&t"), QStringLiteral("Ctrl+X")),
            &QAction::triggered, this, [this] { editCommand("cut"); });
    connect(addItem(m, QStringLiteral("EditCopy"), QStringLiteral("&Copy"), QStringLiteral("Ctrl+C")),
            &QAction::triggered, this, [this] { editCommand("copy"); });
    connect(addItem(m, QStringLiteral("EditPaste"), QStringLiteral("&Paste"), QStringLiteral("Ctrl+V")),
            &QAction::triggered, this, [this] { editCommand("paste"); });
    connect(addItem(m, QStringLiteral("EditClear"), QStringLiteral("&Delete")), &QAction::triggered, this,
            [this] { editCommand("clear"); });
    addSeparatorItem(m, QStringLiteral("UntitledMenu0"));
    connect(addItem(m, QStringLiteral("EditSelectAll"), QStringLiteral("Select &All"), QStringLiteral("Ctrl+A")),
            &QAction::triggered, this, [this] { editCommand("selectAll"); });
}

void MenuBar1::NavigationMenu()
{
    QMenu *m = addNamedMenu(QStringLiteral("NavigationMenu"), QStringLiteral("Navigation"));
    // No handler is connected to the Navigation and Help items here; item() hands out each action
    // by its name so it can be connected.
    addItem(m, QStringLiteral("NavigationHome"), QStringLiteral("Home"), QStringLiteral("Ctrl+1"));
    addItem(m, QStringLiteral("NavigationProductListing"), QStringLiteral("Product Listing"), QStringLiteral("Ctrl+2"));
    addSeparatorItem(m, QStringLiteral("UntitledSeparator0"));
    addItem(m, QStringLiteral("NavigationAccountPanel"), QStringLiteral("Account Panel"));
    addItem(m, QStringLiteral("NavigationDownloadHistory"), QStringLiteral("Download History"));
    addSeparatorItem(m, QStringLiteral("UntitledSeparator"));
    addItem(m, QStringLiteral("DownloadItem"), QStringLiteral("Download Manager"), QStringLiteral("Ctrl+3"));
}

void MenuBar1::HelpMenu()
{
    QMenu *m = addNamedMenu(QStringLiteral("HelpMenu"), QStringLiteral("Help"));
    addItem(m, QStringLiteral("mItemBugReport"), QStringLiteral("Create BugReport"));
    addItem(m, QStringLiteral("mItemFeature"), QStringLiteral("Create Feature Request"));
    addItem(m, QStringLiteral("mItemCheckUpdate"), QStringLiteral("Check for Updates"));
    addSeparatorItem(m, QStringLiteral("UntitledSeparator1"));
    addItem(m, QStringLiteral("HelpHelp"), QStringLiteral("Help"));
    addItem(m, QStringLiteral("HelpAbout"), QStringLiteral("About"))->setMenuRole(QAction::AboutRole);
}

// The Edit commands act on the editable control that has the focus; in a web view, on its page.
void MenuBar1::editCommand(const char *command)
{
    QWidget *focus = QApplication::focusWidget();
    if (!focus)
        return;
    // Walks from the focus widget up through its parents, stopping at its window, so a focus
    // inside a web view's inner child widget still finds the view.
    for (QWidget *w = focus; w; w = w->isWindow() ? nullptr : w->parentWidget()) {
        auto *view = qobject_cast<QWebEngineView *>(w);
        if (!view)
            continue;
        QWebEnginePage *page = view->page();
        if (qstrcmp(command, "undo") == 0)
            page->triggerAction(QWebEnginePage::Undo);
        else if (qstrcmp(command, "cut") == 0)
            page->triggerAction(QWebEnginePage::Cut);
        else if (qstrcmp(command, "copy") == 0)
            page->triggerAction(QWebEnginePage::Copy);
        else if (qstrcmp(command, "paste") == 0)
            page->triggerAction(QWebEnginePage::Paste);
        else if (qstrcmp(command, "selectAll") == 0)
            page->triggerAction(QWebEnginePage::SelectAll);
        else if (qstrcmp(command, "clear") == 0)
            // The page has no action of its own for deleting the selection.
            page->runJavaScript(QStringLiteral("document.execCommand('delete')"));
        // Finding a web view ends the search, even when the command matched none of the branches.
        return;
    }
    // Delete has no slot of that name on the text controls, so it is mapped per control type, and
    // any other focus widget ignores it.
    if (qstrcmp(command, "clear") == 0) {
        if (auto *line = qobject_cast<QLineEdit *>(focus))
            line->del();
        else if (auto *text = qobject_cast<QTextEdit *>(focus))
            text->textCursor().removeSelectedText();
        else if (auto *plain = qobject_cast<QPlainTextEdit *>(focus))
            plain->textCursor().removeSelectedText();
        return;
    }
    // Any other command calls the focused widget's argument-less slot of the same name, such as
    // undo() or copy() on a QLineEdit, and only when that slot exists.
    if (focus->metaObject()->indexOfMethod(QByteArray(command) + "()") >= 0)
        QMetaObject::invokeMethod(focus, command);
}
