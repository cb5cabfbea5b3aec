// Loaded into the installed program (LD_PRELOAD) by tst_install. It notes every PNG file the
// program opens and, once the main window has been painted, writes to $QUILLORA_PROBE_REPORT:
//   app <application name>   (the window class an X11 desktop sees)
//   window <class> <visible 0|1> <width>x<height> <title>
//   png <path>            one line per PNG file opened, in order
// then ends the program with exit code 0. Without a main window after a while it writes
// "timeout" and ends the program with exit code 3.
#include <QApplication>
#include <QFile>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <cstdarg>
#include <cstring>
#include <dlfcn.h>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <vector>

namespace {

std::mutex &openedLock()
{
    static std::mutex m;
    return m;
}

std::vector<std::string> &opened()
{
    static std::vector<std::string> v;
    return v;
}

void note(const char *path, int fd)
{
    if (fd < 0 || !path)
        return;
    const size_t n = std::strlen(path);
    if (n < 4 || std::strcmp(path + n - 4, ".png") != 0)
        return;
    std::lock_guard<std::mutex> lock(openedLock());
    opened().emplace_back(path);
}

// O_CREAT and O_TMPFILE on Linux: only then is a mode passed.
bool takesMode(int flags)
{
    return (flags & 0100) || (flags & 020000000) == 020000000;
}

using OpenFn = int (*)(const char *, int, ...);

int forward(const char *name, const char *path, int flags, mode_t mode)
{
    static OpenFn realOpen = reinterpret_cast<OpenFn>(dlsym(RTLD_NEXT, "open"));
    static OpenFn realOpen64 = reinterpret_cast<OpenFn>(dlsym(RTLD_NEXT, "open64"));
    const OpenFn real = std::strcmp(name, "open") == 0 ? realOpen : realOpen64;
    const int fd = real(path, flags, mode);
    note(path, fd);
    return fd;
}

class Probe : public QObject
{
public:
    Probe()
    {
        qApp->installEventFilter(this);
        timeout.setSingleShot(true);
        timeout.setInterval(120 * 1000);
        connect(&timeout, &QTimer::timeout, this, [this] { finish(nullptr); });
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The application object may not run an event loop yet when the probe is made.
        if (!timeout.isActive() && !reported)
            timeout.start();
        if (!reported && event->type() == QEvent::Paint) {
            auto *w = qobject_cast<QWidget *>(watched);
            if (w && w->isWindow() && w->inherits("winMain") && w->isVisible()) {
                reported = true;
                // Report once this paint has finished.
                QPointer<QWidget> window(w);
                QTimer::singleShot(0, this, [this, window] { finish(window); });
            }
        }
        return false;
    }

private:
    void finish(QWidget *window)
    {
        QFile out(qEnvironmentVariable("QUILLORA_PROBE_REPORT"));
        if (out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            if (window) {
                out.write(QStringLiteral("app %1\n").arg(QCoreApplication::applicationName()).toUtf8());
                out.write(QStringLiteral("window %1 %2 %3x%4 %5\n")
                              .arg(QString::fromLatin1(window->metaObject()->className()))
                              .arg(window->isVisible() ? 1 : 0)
                              .arg(window->width())
                              .arg(window->height())
                              .arg(window->windowTitle())
                              .toUtf8());
            } else {
                out.write("timeout\n");
            }
            std::lock_guard<std::mutex> lock(openedLock());
            for (const std::string &path : opened())
                out.write("png " + QByteArray::fromStdString(path) + '\n');
        }
        out.close();
        QCoreApplication::exit(window ? 0 : 3);
    }

    QTimer timeout;
    bool reported = false;
};

void startProbe()
{
    // Only the program itself is watched, not the web engine's helper processes it starts.
    qunsetenv("LD_PRELOAD");
    new Probe; // lives as long as the program
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(startProbe)

extern "C" {

int open(const char *path, int flags, ...)
{
    mode_t mode = 0;
    if (takesMode(flags)) {
        va_list ap;
        va_start(ap, flags);
        mode = va_arg(ap, mode_t);
        va_end(ap);
    }
    return forward("open", path, flags, mode);
}

int open64(const char *path, int flags, ...)
{
    mode_t mode = 0;
    if (takesMode(flags)) {
        va_list ap;
        va_start(ap, flags);
        mode = va_arg(ap, mode_t);
        va_end(ap);
    }
    return forward("open64", path, flags, mode);
}

} // extern "C"
