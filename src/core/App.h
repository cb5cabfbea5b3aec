#pragma once
// The one application object: start handler, quit check, unhandled errors, the two Help commands.
#include <QApplication>
#include <QString>

#include <functional>

class AppPreferences;
class QWidget;
class RuntimeException;

class App : public QApplication
{
    Q_OBJECT
public:
    App(int &argc, char **argv);
    ~App() override;

    // The application object, or nullptr when the running QCoreApplication is not an App (some tests).
    static App *instance();

    // Build-time version values.
    static constexpr int MajorVersion = QUILLORA_VERSION_MAJOR;
    static constexpr int MinorVersion = QUILLORA_VERSION_MINOR;
    static constexpr int BugVersion = QUILLORA_VERSION_BUG;
    static constexpr int NonReleaseVersion = QUILLORA_VERSION_NONRELEASE;
    static constexpr int StageCode = QUILLORA_STAGE_CODE; // 1 alpha, 2 beta, 3 final
    static QString ShortVersion();   // "major.minor.bug"
    static QString LongVersion();    // "Quillora major.minor.bug"
    static QString ExecutableFile(); // the running executable

    QString authPhp;                  // the store's API base address
    AppPreferences *prefs = nullptr;  // the settings store, owned
    QObject *ZandrovexGrowl = nullptr; // the notification bridge, a child of the App
    bool WinShown = false;            // the account window is open at the user's request

    // A quit from outside (the session, a signal turned into a quit) is a quit request too.
    bool event(QEvent *event) override;

    // Routes any exception that escapes an event handler to Event_UnhandledException.
    bool notify(QObject *receiver, QEvent *event) override;

    // The quit check: true keeps the program running.
    virtual bool Event_CancelClose();
    // The start handler; runs on the event loop before the main window's open handler.
    virtual void Event_Open();
    // True when the error counts as handled.
    virtual bool Event_UnhandledException(const RuntimeException &error);

    // A quit request: runs the quit check; when it lets the quit go on, closes the windows and
    // ends the event loop with exitCode. Answers whether the quit goes on.
    bool Quit(int exitCode = 0);
    // The session ends (a termination signal): quits without the quit check; running transfers
    // stop and keep their partial files for a later resume.
    void EndSession(int exitCode = 0);
    bool isQuitting() const { return quitting; }

    // What the windows above core register with the application object, which includes none of
    // them. Process-wide, so a registration may come before or after the App exists; an empty
    // handler means "nothing there": no hooks, no work running, an unhandled error ends the process.
    struct Handlers
    {
        std::function<void()> installErrorHooks;                     // first step of the start handler
        std::function<bool(const RuntimeException &)> unhandledError; // true: the error counts as handled
        std::function<bool()> workRunning;                            // the quit check's question
        std::function<void()> cancelAllWork;                          // the quit check's "Close Application"
        std::function<QWidget *()> defaultWindow;                     // creates the default window
        std::function<void(QWidget *)> openDefaultWindow;             // its open handler, then shows it
        std::function<void()> showAbout;                              // "HelpAbout"
        std::function<void()> showHelp;                               // "HelpHelp"
    };
    static Handlers &handlers();

    // True from the creation of the App until the main window has been opened.
    static bool startingUp();

    // Installs the menu bar, binds "HelpAbout" and "HelpHelp", creates the default window and
    // queues the start handler, then the main window's open handler, for the event loop.
    void start();

public slots:
    bool _HelpAbout_Action();
    bool _HelpHelp_Action();

private:
    void unhandled(const RuntimeException &error);
    bool opened = false;
    bool quitting = false;
    bool inQuitCheck = false;
    static App *current; // this object while it is an App
};
