#include "platform/ByteDigest.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

#include <xxhash.h>
#if defined(__x86_64__) || defined(__i386__)
#include <xxh_x86dispatch.h>
#endif

// The library's state, by another name here so the header needs none of it.
struct ByteDigest::State
{
    XXH3_state_t *xxh = nullptr;
};

namespace {

// The vector unit the processor has (AVX2 where there is one): about twice as fast as the
// library's plain build, which matters on a path that sees every byte of a download.
inline void feed(XXH3_state_t *s, const void *data, size_t size)
{
#if defined(__x86_64__) || defined(__i386__)
    XXH3_128bits_update_dispatch(s, data, size);
#else
    XXH3_128bits_update(s, data, size);
#endif
}

} // namespace

void ByteDigest::Free::operator()(State *s) const
{
    if (!s)
        return;
    XXH3_freeState(s->xxh);
    delete s;
}

ByteDigest::ByteDigest() : m_state(new State)
{
    m_state->xxh = XXH3_createState();
    if (!m_state->xxh) {
        m_state.reset();
        return;
    }
    XXH3_128bits_reset(m_state->xxh);
}

ByteDigest ByteDigest::none()
{
    ByteDigest d;
    d.m_state.reset();
    return d;
}

ByteDigest::ByteDigest(const ByteDigest &other)
{
    *this = other;
}

ByteDigest &ByteDigest::operator=(const ByteDigest &other)
{
    if (this == &other)
        return *this;
    if (!other.m_state) {
        m_state.reset();
        return *this;
    }
    if (!m_state) {
        m_state.reset(new State);
        m_state->xxh = XXH3_createState();
        if (!m_state->xxh) {
            m_state.reset();
            return *this;
        }
    }
    XXH3_copyState(m_state->xxh, other.m_state->xxh);
    m_length = other.m_length;
    return *this;
}

ByteDigest::ByteDigest(ByteDigest &&other) noexcept
    : m_state(std::move(other.m_state)), m_length(other.m_length)
{
}

ByteDigest &ByteDigest::operator=(ByteDigest &&other) noexcept
{
    m_state = std::move(other.m_state);
    m_length = other.m_length;
    return *this;
}

ByteDigest::~ByteDigest() = default;

void ByteDigest::update(const void *data, qint64 size)
{
    if (!m_state || size <= 0)
        return;
    feed(m_state->xxh, data, size_t(size));
    m_length += size;
}

bool ByteDigest::sameAs(const ByteDigest &other) const
{
    if (!m_state || !other.m_state || m_length != other.m_length)
        return false;
    return XXH128_isEqual(XXH3_128bits_digest(m_state->xxh), XXH3_128bits_digest(other.m_state->xxh));
}

std::shared_ptr<std::atomic<bool>> ByteDigest::ofFile(int fd, qint64 length, QObject *context,
                                                      std::function<void(ByteDigest)> done)
{
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    const int own = fd >= 0 ? ::fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1;
    QPointer<QObject> guard(context);
    // The pool is waited for before the application object goes, so the answer has a loop to go to.
    QThreadPool::globalInstance()->start([own, length, guard, cancelled, done = std::move(done)] {
        ByteDigest digest;
        bool whole = own >= 0 && digest.isValid();
        if (whole) {
            ::posix_fadvise(own, 0, 0, POSIX_FADV_SEQUENTIAL);
            std::vector<char> buffer(1024 * 1024);
            qint64 at = 0;
            while (at < length && !*cancelled) {
                const ssize_t n = ::pread(own, buffer.data(), size_t(std::min<qint64>(qint64(buffer.size()), length - at)), at);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    break;
                digest.update(buffer.data(), n);
                at += n;
            }
            whole = at == length && !*cancelled;
        }
        if (own >= 0)
            ::close(own);
        if (!whole)
            digest = none();
        QCoreApplication *app = QCoreApplication::instance();
        if (!app || *cancelled)
            return;
        QMetaObject::invokeMethod(app, [guard, cancelled, done, digest = std::move(digest)]() mutable {
            if (guard && !*cancelled)
                done(std::move(digest));
        }, Qt::QueuedConnection);
    });
    return cancelled;
}
