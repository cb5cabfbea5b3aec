#pragma once
// The main window: the program's default window.
#include <QMainWindow>

class winMain : public QMainWindow
{
    Q_OBJECT
public:
    // The open main window, created when none exists.
    static winMain *shared();
    // The open main window, or nullptr.
    static winMain *existing();

    ~winMain() override;

    // The open handler; runs after App::Event_Open.
    virtual void Event_Open();
    // The close handler: writes the frame into the settings, then makes a quit request.
    // Answers whether the quit goes on.
    virtual bool Event_Close();

    // The help message box with the support address.
    void ShowHelpMessage();

protected:
    explicit winMain(QWidget *parent = nullptr);
    void closeEvent(QCloseEvent *event) override;
};
