#pragma once
// The program's menu bar: File, Edit, Navigation and Help. Items are QActions named as the
// items, so handlers are bound and items changed by name.
#include <QMenuBar>

class QAction;
class QMenu;

class MenuBar1 : public QMenuBar
{
    Q_OBJECT
public:
    // The shared bar, created on first use. A window that installs it becomes its parent.
    static MenuBar1 *shared();
    // The bar if it exists.
    static MenuBar1 *existing();

    // The item (or separator) of that name, or nullptr.
    QAction *item(const QString &name) const;
    // The menu of that name ("FileMenu", "EditMenu", "NavigationMenu", "HelpMenu"), or nullptr.
    QMenu *menu(const QString &name) const;

protected:
    // Makes the bar's shortcuts work while that window is in front.
    void serveWindow(QWidget *window);

    explicit MenuBar1(QWidget *parent = nullptr);

    void FileMenu();
    void EditMenu();
    void NavigationMenu();
    void HelpMenu();

private:
    friend class MenuBarWindowServer;
    QMenu *addNamedMenu(const QString &name, const QString &caption);
    QAction *addItem(QMenu *menu, const QString &name, const QString &caption, const QString &shortcut = {});
    QAction *addSeparatorItem(QMenu *menu, const QString &name);
    void editCommand(const char *command);
};
