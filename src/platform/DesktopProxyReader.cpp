#include "platform/DesktopProxyReader.h"

#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QString>

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <utility>
#include <vector>

namespace DesktopProxyReader {

namespace {

constexpr char kReaderName[] = "quillora-proxy-reader";
constexpr int kLibproxyMissing = 3; // the reader's exit status

// Beside the program (the build tree), in its libexec folder (installed), or one folder up (the
// build tree's tests and benches).
QString readerPath()
{
    char exe[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0)
        return {};
    const QString dir = QFileInfo(QString::fromLocal8Bit(exe, int(n))).path();
    for (const QString &candidate : {dir + QLatin1Char('/') + QLatin1String(kReaderName),
                                     dir + QLatin1String("/" QUILLORA_INSTALLED_LIBEXEC "/") + QLatin1String(kReaderName),
                                     dir + QLatin1String("/../") + QLatin1String(kReaderName)}) {
        const QFileInfo info(candidate);
        if (info.isFile() && info.isExecutable())
            return info.canonicalFilePath();
    }
    return {};
}

struct Reader
{
    pid_t pid = -1;
    int fd = -1;
    QByteArray pending; // read past the last answer
    bool libproxyMissing = false;
};

// 0, or why the reader could not start.
int start(Reader &r, const QString &path)
{
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
        return errno;
    // Where the program was started without standard input or output, the reader's end must not
    // take their places here: the copies below would keep it closing on exec.
    if (fds[1] <= STDOUT_FILENO) {
        const int moved = fcntl(fds[1], F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
        const int error = errno;
        close(fds[1]);
        if (moved < 0) {
            close(fds[0]);
            return error;
        }
        fds[1] = moved;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    // The program's signal dispositions and mask are its own, not the reader's.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigset_t defaults;
    sigemptyset(&none);
    sigfillset(&defaults);
    sigdelset(&defaults, SIGKILL);
    sigdelset(&defaults, SIGSTOP);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    QByteArray program = QFile::encodeName(path);
    QByteArray parent = QByteArray::number(qint64(getpid()));
    char *argv[] = {program.data(), parent.data(), nullptr};
    // The environment as it stands, copied under the lock the program's own changes to it take:
    // another thread may be setting a variable this moment, moving the live array.
    QList<QByteArray> variables;
    for (const QString &variable : QProcessEnvironment::systemEnvironment().toStringList())
        variables << variable.toLocal8Bit();
    std::vector<char *> envp;
    for (QByteArray &variable : variables)
        envp.push_back(variable.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    const int failed = posix_spawn(&pid, program.constData(), &actions, &attributes, argv, envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (failed) {
        close(fds[0]);
        return failed;
    }
    r.pid = pid;
    r.fd = fds[0];
    r.pending.clear();
    return 0;
}

// The reader's exit status once it has ended.
int stop(Reader &r)
{
    close(r.fd);
    r.fd = -1;
    int status = 0;
    while (waitpid(r.pid, &status, 0) < 0 && errno == EINTR) {
    }
    r.pid = -1;
    return status;
}

bool ask(Reader &r, const QByteArray &address, QList<QByteArray> *proxies)
{
    QByteArray line = address + '\n';
    while (!line.isEmpty()) {
        const ssize_t n = send(r.fd, line.constData(), size_t(line.size()), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        line.remove(0, n);
    }
    for (;;) {
        const qsizetype end = r.pending.indexOf('\n');
        if (end >= 0) {
            const QByteArray answer = r.pending.left(end);
            r.pending.remove(0, end + 1);
            proxies->clear();
            for (const QByteArray &p : answer.split(' '))
                if (!p.isEmpty())
                    *proxies << p;
            return true;
        }
        char buffer[4096];
        const ssize_t n = read(r.fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        r.pending.append(buffer, n);
    }
}

} // namespace

QList<QByteArray> proxiesFor(const QByteArray &address)
{
    static const QString path = readerPath();
    static Reader reader;
    if (path.isEmpty()) {
        static bool said = false;
        if (!std::exchange(said, true))
            qWarning("%s is missing: the desktop's proxy settings are not read.", kReaderName);
        return {};
    }
    if (reader.libproxyMissing)
        return {};
    // Once more where the reader had ended since the last question.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (reader.fd < 0) {
            if (const int failed = start(reader, path)) {
                qWarning("The desktop's proxy settings could not be read (%s could not start: %s): connecting directly.",
                         kReaderName, std::strerror(failed));
                return {};
            }
        }
        QList<QByteArray> proxies;
        if (ask(reader, address, &proxies))
            return proxies;
        const int status = stop(reader);
        if (WIFEXITED(status) && WEXITSTATUS(status) == kLibproxyMissing) {
            reader.libproxyMissing = true;
            qWarning("libproxy is not installed: the desktop's proxy settings are not read.");
            return {};
        }
    }
    qWarning("The desktop's proxy settings could not be read (%s ended): connecting directly.", kReaderName);
    return {};
}

} // namespace DesktopProxyReader
