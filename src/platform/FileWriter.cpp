#include "platform/FileWriter.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

FileWriter::FileWriter(int fd, qint64 position)
    : m_fd(fd >= 0 ? ::fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1), m_position(position)
{
    if (m_fd < 0) {
        m_error = QString::fromLocal8Bit(std::strerror(errno));
        return;
    }
    m_thread = std::thread([this] { run(); });
}

FileWriter::~FileWriter()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
        m_queue.clear();
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
    if (m_fd >= 0)
        ::close(m_fd);
}

void FileWriter::append(const char *data, qint64 size)
{
    if (size <= 0)
        return;
    {
        std::lock_guard lock(m_mutex);
        m_queue.emplace_back(data, qsizetype(size));
        m_pending += size;
    }
    m_wake.notify_one();
}

qint64 FileWriter::pending() const
{
    std::lock_guard lock(m_mutex);
    return m_pending;
}

void FileWriter::notifyWhenBelow(qint64 bytes, std::function<void()> then)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_pending > bytes) {
            m_notifyAt = bytes;
            m_below = std::move(then);
            return;
        }
        m_notifyAt = -1;
        m_below = nullptr;
    }
    then();
}

QString FileWriter::error() const
{
    std::lock_guard lock(m_mutex);
    return m_error;
}

void FileWriter::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stop || !m_queue.empty(); });
        if (m_stop)
            return;
        QByteArray chunk = std::move(m_queue.front());
        m_queue.pop_front();
        const bool failedBefore = !m_error.isEmpty();
        lock.unlock();
        QString why;
        if (!failedBefore) {
            // A short write is retried, so the call that fails says why (disk full, too large).
            qint64 done = 0;
            while (done < chunk.size()) {
                const ssize_t n = ::pwrite(m_fd, chunk.constData() + done, size_t(chunk.size() - done), m_position);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0) {
                    why = n < 0 ? QString::fromLocal8Bit(std::strerror(errno)) : QStringLiteral("nothing was written");
                    break;
                }
                done += n;
                m_position += n;
            }
        }
        lock.lock();
        if (!why.isEmpty() && m_error.isEmpty())
            m_error = why;
        m_pending -= chunk.size();
        if (m_notifyAt >= 0 && m_pending <= m_notifyAt) {
            m_notifyAt = -1;
            const std::function<void()> then = std::exchange(m_below, nullptr);
            lock.unlock();
            then();
            lock.lock();
        }
    }
}
