/*
 * A digest is a reflected ECMA CRC-64 plus a byte count, and two digests match only when both are
 * valid and both values are equal. ofFile hashes a file on a pool thread through its own duplicate
 * descriptor. It hands the digest to done on the application's loop unless the context object is
 * gone or the returned flag was set. A short, failed or cancelled read yields an invalid digest.
 */
#include "platform/ByteDigest.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include <isa-l/crc64.h>

ByteDigest ByteDigest::none()
{
    ByteDigest d;
    d.m_valid = false;
    return d;
}

// The source is left invalid, so a moved-from digest never matches anything.
ByteDigest::ByteDigest(ByteDigest &&other) noexcept
    : m_valid(std::exchange(other.m_valid, false)), m_crc(other.m_crc), m_length(other.m_length)
{
}

ByteDigest &ByteDigest::operator=(ByteDigest &&other) noexcept
{
    if (this != &other) {
        m_valid = std::exchange(other.m_valid, false);
        m_crc = other.m_crc;
        m_length = other.m_length;
    }
    return *this;
}

void ByteDigest::update(const void *data, qint64 size)
{
    // Once invalid, a digest ignores every update.
    if (!m_valid || size <= 0)
        return;
    m_crc = crc64_ecma_refl(m_crc, static_cast<const unsigned char *>(data), quint64(size));
    m_length += size;
}

bool ByteDigest::sameAs(const ByteDigest &other) const
{
    return m_valid && other.m_valid && m_length == other.m_length && m_crc == other.m_crc;
}

std::shared_ptr<std::atomic<bool>> ByteDigest::ofFile(int fd, qint64 length, QObject *context,
                                                      std::function<void(ByteDigest)> done)
{
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    // The task reads from and closes this close-on-exec duplicate, so the caller may close fd at
    // once. A negative fd skips reading, and done gets an invalid digest.
    const int own = fd >= 0 ? ::fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1;
    QPointer<QObject> guard(context);
    // The pool is waited for before the application object goes, so the answer has a loop to go to.
    QThreadPool::globalInstance()->start([own, length, guard, cancelled, hook = pieceRead, done = std::move(done)] {
        ByteDigest digest;
        bool whole = own >= 0;
        if (whole) {
            ::posix_fadvise(own, 0, 0, POSIX_FADV_SEQUENTIAL);
            std::vector<char> buffer(1024 * 1024);
            qint64 at = 0;
            while (at < length && !*cancelled) {
                // Each read takes at most 1 MiB or the remainder; for a 2.5 MiB length that is 1,
                // 1, then 0.5 MiB.
                const ssize_t n = ::pread(own, buffer.data(), size_t(std::min<qint64>(qint64(buffer.size()), length - at)), at);
                if (n < 0 && errno == EINTR)
                    continue;
                // End of file before length, or an error other than EINTR, stops the loop with at
                // below length, so the result is invalid.
                if (n <= 0)
                    break;
                digest.update(buffer.data(), n);
                at += n;
                if (hook)
                    hook(own, at);
            }
            whole = at == length && !*cancelled;
        }
        if (own >= 0)
            ::close(own);
        if (!whole)
            digest = none();
        QCoreApplication *app = QCoreApplication::instance();
        // Cancellation is checked here and again inside the queued call, so a cancel that lands
        // after posting still keeps done from running.
        if (!app || *cancelled)
            return;
        QMetaObject::invokeMethod(app, [guard, cancelled, done, digest = std::move(digest)]() mutable {
            if (guard && !*cancelled)
                done(std::move(digest));
        }, Qt::QueuedConnection);
    });
    // Setting this flag to true cancels the read and the delivery.
    return cancelled;
}
