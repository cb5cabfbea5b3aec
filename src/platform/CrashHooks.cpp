#include "platform/CrashHooks.h"

#include <QCoreApplication>
#include <QDir>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>

#include <QRegularExpression>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <exception>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <typeinfo>
#include <unistd.h>
#include <cxxabi.h>
#include <ctime>
#include <pthread.h>
#include <algorithm>

#include "platform/SpecialFolders.h"

namespace CrashHooks {

namespace {

// Everything the crash path needs is made before a crash: no allocation then. What it reads is
// in plain arrays, which no destructor touches: a crash after main has returned, while exit()
// destroys the program's objects, still finds the note's path and the report process's arguments.
char g_notePath[4096];
char g_argText[32 * 1024];
char *g_argv[64];
int g_quitPipe[2] = {-1, -1};
std::function<void(int)> g_quitHandler;
std::function<void(int)> g_reportHandler;
QSocketNotifier *g_quitNotifier = nullptr;
int g_crashing = 0;     // atomic access only
pid_t g_crashThread = 0; // atomic access only
int g_maxFd = 1024;
int g_claimedFd = -1;
QString g_noteFolder;
alignas(16) char g_altStack[128 * 1024];
bool g_installed = false;

const int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
const int kQuitSignals[] = {SIGTERM, SIGINT, SIGHUP};
volatile sig_atomic_t g_quitAtOnce = 0;
const int kReportSignals[] = {SIGALRM, SIGTRAP};

bool isReportSignal(int sig)
{
    return sig == SIGALRM || sig == SIGTRAP;
}

QString defaultNoteFolder()
{
    return SpecialFolders::applicationData() + QStringLiteral("/Quillora/crash");
}

bool isNoteName(const QString &name)
{
    static const QRegularExpression pattern(QStringLiteral("^crash-\\d+\\.txt$"));
    return pattern.match(name).hasMatch();
}

// Closes every descriptor from 3 up, but keep. Only system calls: it runs in a forked child.
void closeDescriptorsExcept(int keep)
{
    auto closeFrom = [](unsigned first, unsigned last) {
        if (first > last)
            return;
#ifdef SYS_close_range
        if (syscall(SYS_close_range, first, last, 0) == 0)
            return;
#endif
        for (unsigned fd = first; fd <= last && fd <= unsigned(g_maxFd); ++fd)
            close(int(fd));
    };
    if (keep >= 3) {
        closeFrom(3, unsigned(keep) - 1);
        closeFrom(unsigned(keep) + 1, ~0U);
    } else {
        closeFrom(3, ~0U);
    }
}

// A second crash on another thread waits for the first one's path to end the process; one on
// the same thread (a fault inside the crash path) ends it at once.
void enterCrashPath()
{
    const pid_t self = pid_t(syscall(SYS_gettid));
    if (__atomic_exchange_n(&g_crashing, 1, __ATOMIC_SEQ_CST)) {
        if (__atomic_load_n(&g_crashThread, __ATOMIC_SEQ_CST) == self)
            _exit(1);
        for (;;)
            pause();
    }
    __atomic_store_n(&g_crashThread, self, __ATOMIC_SEQ_CST);
}

void blockCrashSignals()
{
    sigset_t set;
    sigemptyset(&set);
    for (int sig : kCrashSignals)
        sigaddset(&set, sig);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void put(int fd, const char *s)
{
    size_t n = strlen(s);
    while (n > 0) {
        const ssize_t w = write(fd, s, n);
        if (w <= 0)
            return;
        s += w;
        n -= size_t(w);
    }
}

void putNumber(int fd, long long v)
{
    char buf[32];
    char *p = buf + sizeof buf;
    *--p = '\0';
    const bool negative = v < 0;
    unsigned long long u = negative ? 0ULL - (unsigned long long)v : (unsigned long long)v;
    do {
        *--p = char('0' + u % 10);
        u /= 10;
    } while (u);
    if (negative)
        *--p = '-';
    put(fd, p);
}

const char *signalName(int sig)
{
    switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGABRT: return "SIGABRT";
    default: return "signal";
    }
}

int openNote()
{
    return open(g_notePath, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
}

void writeTail(int fd)
{
    put(fd, "Pid: ");
    putNumber(fd, getpid());
    put(fd, "\nTime: ");
    putNumber(fd, (long long)time(nullptr));
    put(fd, "\nBacktrace:\n");
    void *frames[64];
    const int n = backtrace(frames, 64);
    backtrace_symbols_fd(frames, n, fd);
}

// Starts the program again to show the report form, then ends this process.
[[noreturn]] void relaunchAndExit()
{
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    const pid_t pid = _Fork(); // no fork handlers: safe in a signal handler
#else
    const pid_t pid = fork();
#endif
    if (pid == 0) {
        // The report process holds a lock on the note while it lives, so that a later start
        // does not offer it again, and nothing else of this process: an inherited socket or
        // shared memory would keep the web engine's helper processes alive.
        const int lock = open(g_notePath, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
        if (lock >= 0)
            flock(lock, LOCK_EX | LOCK_NB);
        closeDescriptorsExcept(lock);
        // Keep the report process off the dying process's signal dispositions.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        execv(g_argv[0], g_argv);
        _exit(127);
    }
    _exit(1);
}

void onCrashSignal(int sig, siginfo_t *, void *)
{
    enterCrashPath();
    const int fd = openNote();
    if (fd >= 0) {
        put(fd, "Reason: signal\nSignal: ");
        putNumber(fd, sig);
        put(fd, " ");
        put(fd, signalName(sig));
        put(fd, "\n");
        writeTail(fd);
        close(fd);
    }
    relaunchAndExit();
}

[[noreturn]] void onTerminate()
{
    // A crash signal now would cut this path short.
    blockCrashSignals();
    enterCrashPath();
    const int fd = openNote();
    if (fd >= 0) {
        put(fd, "Reason: exception\nException: ");
        // Not a signal handler: demangling may allocate here.
        std::type_info *type = abi::__cxa_current_exception_type();
        int status = -1;
        char *readable = type ? abi::__cxa_demangle(type->name(), nullptr, nullptr, &status) : nullptr;
        put(fd, readable ? readable : type ? type->name() : "none");
        put(fd, "\n");
        if (std::exception_ptr current = std::current_exception()) {
            try {
                std::rethrow_exception(current);
            } catch (const std::exception &e) {
                put(fd, "Message: ");
                put(fd, e.what());
                put(fd, "\n");
            } catch (...) {
            }
        }
        writeTail(fd);
        close(fd);
    }
    relaunchAndExit();
}

void onQuitSignal(int sig)
{
    if (g_quitAtOnce && !isReportSignal(sig))
        _exit(0);
    const int saved = errno;
    const unsigned char b = (unsigned char)sig;
    [[maybe_unused]] ssize_t w = write(g_quitPipe[1], &b, 1);
    errno = saved;
}

void copyInto(char *dst, size_t size, const QByteArray &src)
{
    const size_t n = qMin(size - 1, size_t(src.size()));
    memcpy(dst, src.constData(), n);
    dst[n] = '\0';
}

// The report process's command line: the program, its arguments, then the option and the note.
void setReportCommand(const QByteArray &program, const QStringList &programArgs)
{
    const QByteArray option(kReportOption);
    const QByteArray notePath(g_notePath);
    // The program, the option and the note always go in; the arguments before the option as far
    // as there is room.
    const size_t needed = size_t(program.size() + option.size() + notePath.size() + 3);
    if (needed > sizeof g_argText) {
        g_argv[0] = nullptr; // nothing to start
        return;
    }
    QList<QByteArray> args{program};
    size_t room = sizeof g_argText - needed;
    for (const QString &a : programArgs) {
        const QByteArray encoded = QFile::encodeName(a);
        if (args.size() + 3 > qsizetype(std::size(g_argv)) || size_t(encoded.size()) + 1 > room)
            break;
        room -= size_t(encoded.size()) + 1;
        args << encoded;
    }
    args << option << notePath;
    char *at = g_argText;
    int n = 0;
    for (const QByteArray &a : std::as_const(args)) {
        memcpy(at, a.constData(), size_t(a.size()) + 1);
        g_argv[n++] = at;
        at += a.size() + 1;
    }
    g_argv[n] = nullptr;
}

} // namespace

void install(const Options &options)
{
    QString folder = options.noteFolder;
    if (folder.isEmpty())
        folder = defaultNoteFolder();
    g_noteFolder = folder;
    QDir().mkpath(folder);
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString note = folder + QStringLiteral("/crash-%1.txt").arg(QCoreApplication::applicationPid());
    copyInto(g_notePath, sizeof g_notePath, QFile::encodeName(note));

    setReportCommand(QFile::encodeName(options.program.isEmpty() ? QCoreApplication::applicationFilePath()
                                                                 : options.program),
                     options.programArgs);

    if (g_installed)
        return;
    g_installed = true;

    struct rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY)
        g_maxFd = int(qMin<rlim_t>(files.rlim_cur, 1 << 20));

    // backtrace() loads its unwinder on first use: do that now, not in a crash.
    void *warm[2];
    backtrace(warm, 2);

    stack_t ss{};
    ss.ss_sp = g_altStack;
    ss.ss_size = sizeof g_altStack;
    sigaltstack(&ss, nullptr);

    struct sigaction sa{};
    sa.sa_sigaction = &onCrashSignal;
    // The handler stays for good: a crash on a second thread must find it too and wait in it
    // for the first one's path. On the handling thread these signals are blocked, so a fault
    // inside the crash path itself meets the default action and ends the process at once.
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    for (int sig : kCrashSignals)
        sigaddset(&sa.sa_mask, sig);
    for (int sig : kCrashSignals)
        sigaction(sig, &sa, nullptr);
    std::set_terminate(&onTerminate);

    armEndSignals(true);
}

void armEndSignals(bool withReportSignals)
{
    if (g_quitNotifier)
        return;
    if (pipe2(g_quitPipe, O_CLOEXEC | O_NONBLOCK) == 0) {
        g_quitNotifier = new QSocketNotifier(g_quitPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
        QObject::connect(g_quitNotifier, &QSocketNotifier::activated, g_quitNotifier, [] {
            unsigned char b = 0;
            while (read(g_quitPipe[0], &b, 1) == 1) {
                if (isReportSignal(int(b))) {
                    if (g_reportHandler)
                        g_reportHandler(int(b));
                    else
                        QCoreApplication::exit(1);
                } else if (g_quitHandler)
                    g_quitHandler(int(b));
                else
                    QCoreApplication::quit();
            }
        });
        struct sigaction qa{};
        qa.sa_handler = &onQuitSignal;
        qa.sa_flags = SA_RESTART;
        sigemptyset(&qa.sa_mask);
        for (int sig : kQuitSignals)
            sigaction(sig, &qa, nullptr);
        if (withReportSignals)
            for (int sig : kReportSignals)
                sigaction(sig, &qa, nullptr);
    }
}

QString notePath()
{
    return QFile::decodeName(g_notePath);
}

void setQuitAtOnce(bool on)
{
    g_quitAtOnce = on ? 1 : 0;
}

void setQuitRequestHandler(std::function<void(int)> handler)
{
    g_quitHandler = std::move(handler);
}

void setReportSignalHandler(std::function<void(int)> handler)
{
    g_reportHandler = std::move(handler);
}

QString noteFolder()
{
    return g_noteFolder.isEmpty() ? defaultNoteFolder() : g_noteFolder;
}

bool isNote(const QString &path)
{
    const QFileInfo info(path);
    if (!isNoteName(info.fileName()))
        return false;
    struct stat st{};
    if (lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    const QString folder = QFileInfo(noteFolder()).canonicalFilePath();
    return !folder.isEmpty() && QFileInfo(info.absolutePath()).canonicalFilePath() == folder;
}

QString claimLeftoverNote()
{
    releaseClaimedNote();
    struct Candidate { QString path; int fd; qint64 modified; };
    QList<Candidate> free;
    const QDir dir(noteFolder());
    const QString own = notePath();
    for (const QFileInfo &info : dir.entryInfoList({QStringLiteral("crash-*.txt")}, QDir::Files | QDir::Hidden)) {
        const QString path = info.absoluteFilePath();
        if (path == own || !isNote(path))
            continue;
        const int fd = open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        // Locked: a report process shows it right now.
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            close(fd);
            continue;
        }
        free.append({path, fd, info.lastModified().toMSecsSinceEpoch()});
    }
    if (free.isEmpty())
        return {};
    std::sort(free.begin(), free.end(), [](const Candidate &a, const Candidate &b) {
        return a.modified != b.modified ? a.modified < b.modified : a.path < b.path;
    });
    // One form per start: the newest is offered, the older ones go.
    const Candidate newest = free.takeLast();
    for (const Candidate &c : std::as_const(free)) {
        QFile::remove(c.path);
        close(c.fd);
    }
    g_claimedFd = newest.fd;
    return newest.path;
}

void releaseClaimedNote()
{
    if (g_claimedFd >= 0)
        close(g_claimedFd);
    g_claimedFd = -1;
}

QString crashReportNote(const QStringList &arguments)
{
    const int i = arguments.indexOf(QString::fromLatin1(kReportOption));
    return i >= 0 && i + 1 < arguments.size() ? arguments.at(i + 1) : QString();
}

} // namespace CrashHooks
