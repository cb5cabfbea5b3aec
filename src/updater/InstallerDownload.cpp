#include "updater/InstallerDownload.h"

#include "downloads/JobFile.h"
#include "updater/UpdaterEngine.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

InstallerDownload::InstallerDownload(QObject *parent) : CurlTransfer(parent)
{
    setFollowRedirects(false);
    setBodyToFile(true);
}

InstallerDownload::~InstallerDownload()
{
    discardPartial();
}

void InstallerDownload::setTarget(const QString &folder, qint64 announcedLength)
{
    m_folder = folder;
    m_limit = announcedLength;
}

void InstallerDownload::HeadersReceived(int status, qint64 contentLength, qint64)
{
    m_status = status;
    m_refused = false;
    if (bodyWanted() && contentLength > m_limit)
        m_failure = TooLong;
}

bool InstallerDownload::ensurePartial()
{
    if (m_fd >= 0)
        return true;
    if (m_folder.isEmpty())
        return false;
    // A fresh name of the leftover form, created exclusively (mode 0600).
    QByteArray path = QFile::encodeName(m_folder + QLatin1Char('/')
                                        + UpdaterEngine::partialPattern().replace(QLatin1Char('*'), QLatin1String("XXXXXX")));
    const int fd = ::mkostemps(path.data(), int(qstrlen(".part")), O_CLOEXEC);
    if (fd < 0)
        return false;
    m_fd = fd;
    m_partial = QFile::decodeName(path);
    return true;
}

CurlTransfer::BodyFile InstallerDownload::BodyStarts()
{
    if (redirect()) {
        // Read to its end, into nothing: libcurl names the redirect's target only once the reply
        // is complete.
        m_refused = true;
        if (m_drainFd < 0)
            m_drainFd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (m_drainFd >= 0)
            return {m_drainFd, 0};
    } else if (!bodyWanted()) {
        m_refused = true; // an error page is not the installer
    } else if (m_failure == NoFailure && !ensurePartial()) {
        m_failure = WriteFailed;
    }
    // A body that is not taken ends the transfer at once: refused by the write alone, a reply that
    // was already received whole would wait for the connection to stall.
    if (m_refused || m_failure != NoFailure) {
        cancel();
        return {};
    }
    return {m_fd, 0};
}

bool InstallerDownload::Progress(qint64 dlTotal, qint64 dlNow, qint64, qint64)
{
    emit progress(dlNow, dlTotal);
    if (bodyWanted() && dlNow > m_limit) {
        m_failure = TooLong;
        return true;
    }
    return redirect() && dlNow > kMostRedirectBody;
}

qint64 InstallerDownload::received() const
{
    struct stat st {};
    if (m_fd < 0 || ::fstat(m_fd, &st) != 0)
        return 0;
    return qint64(st.st_size);
}

void InstallerDownload::closeFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    if (m_drainFd >= 0)
        ::close(m_drainFd);
    m_drainFd = -1;
}

QString InstallerDownload::plainName(const QString &name)
{
    // A hidden name, or one of the partial form, would be taken for a leftover and removed at the
    // next start.
    QString plain = name;
    while (plain.startsWith(QLatin1Char('.')))
        plain.remove(0, 1);
    if (plain.isEmpty() || QDir::match(UpdaterEngine::partialPattern(), plain))
        plain = QStringLiteral("download");
    return plain;
}

QString InstallerDownload::keepAs(const QString &name, QString *error)
{
    if (m_partial.isEmpty()) {
        *error = QStringLiteral("nothing was received");
        return {};
    }
    ::fchmod(m_fd, 0644); // an installer like any other file of the user's
    // The free name is taken by an empty file of our own, which the complete one then replaces.
    QString chosen;
    QFile *placeholder = JobFile::createUniqueFile(m_folder, plainName(name), &chosen, error);
    if (!placeholder)
        return {};
    delete placeholder;
    const QString target = m_folder + QLatin1Char('/') + chosen;
    if (::rename(QFile::encodeName(m_partial).constData(), QFile::encodeName(target).constData()) != 0) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        QFile::remove(target);
        return {};
    }
    closeFile();
    m_partial.clear();
    return target;
}

void InstallerDownload::discardPartial()
{
    closeFile();
    if (!m_partial.isEmpty())
        QFile::remove(m_partial);
    m_partial.clear();
}
