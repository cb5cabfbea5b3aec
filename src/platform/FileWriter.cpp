#include "platform/FileWriter.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/uio.h>
#include <unistd.h>
#include <utility>

namespace {
std::atomic<qint64> held{0};
}

FileWriter::Bytes FileWriter::newBlock()
{
    // Straight from the system rather than the allocator, which may keep freed memory for the
    // process. A block is made only to be filled at once: its pages come in one go rather than a
    // fault each.
    void *p = ::mmap(nullptr, size_t(BlockSize), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE,
                     -1, 0);
    if (p == MAP_FAILED)
        return nullptr;
    held += BlockSize;
    return Bytes(static_cast<char *>(p));
}

void FileWriter::Memory::operator()(char *p) const
{
    if (!p)
        return;
    ::munmap(p, size_t(BlockSize));
    held -= BlockSize;
}

qint64 FileWriter::heldBytes()
{
    return held;
}

FileWriter::FileWriter(int fd, qint64 position, ByteDigest digest)
    : m_fd(fd >= 0 ? ::fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1), m_position(position), m_digest(std::move(digest))
{
    // A digest goes on only from where it ends.
    if (m_digest.length() != position)
        m_digest = ByteDigest::none();
    if (m_fd < 0) {
        m_error = QString::fromLocal8Bit(std::strerror(errno));
        return;
    }
    m_spare.reserve(32);
    m_thread = std::thread([this] { run(); });
}

FileWriter::~FileWriter()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    // The writer may be inside a write from the front block: the blocks go only after it.
    if (m_thread.joinable())
        m_thread.join();
    if (m_fd >= 0)
        ::close(m_fd);
}

bool FileWriter::append(const char *data, qint64 size, qint64 *pendingAfter)
{
    bool taken = true;
    bool wake = false;
    {
        std::lock_guard lock(m_mutex);
        if (!m_error.isEmpty())
            taken = false;
        // The writer sleeps without a deadline only while nothing waits.
        wake = m_pending == 0 && size > 0;
        while (taken && size > 0) {
            if ((m_count == 0 || back().end == BlockSize) && !pushBlock()) {
                m_error = QString::fromLocal8Bit(std::strerror(ENOMEM));
                taken = false; // what fit still goes through the writer, so that it drains
                break;
            }
            Block &last = back();
            const qint64 n = std::min(size, BlockSize - last.end);
            std::memcpy(last.data.get() + last.end, data, size_t(n));
            last.end += n;
            data += n;
            size -= n;
            m_pending += n;
            wake = wake || last.end == BlockSize;
        }
        if (pendingAfter)
            *pendingAfter = m_pending;
    }
    if (wake)
        m_wake.notify_one();
    return taken;
}

bool FileWriter::pushBlock()
{
    if (m_count == m_ring.size()) {
        // More blocks wait than ever before: a longer ring, in the same order.
        std::vector<Block> longer(std::max<size_t>(4, m_ring.size() * 2));
        for (size_t i = 0; i < m_count; ++i)
            longer[i] = std::move(m_ring[(m_head + i) % m_ring.size()]);
        m_ring = std::move(longer);
        m_head = 0;
    }
    Block &block = m_ring[(m_head + m_count) % m_ring.size()];
    if (!m_spare.empty()) {
        block.data = std::move(m_spare.back());
        m_spare.pop_back();
    } else {
        block.data = newBlock();
        if (!block.data)
            return false;
    }
    block.begin = block.end = 0;
    ++m_count;
    return true;
}

void FileWriter::popBlock()
{
    // Kept for later bytes: the blocks never outnumber what once waited at the same time.
    Block &block = front();
    m_spare.push_back(std::move(block.data));
    m_head = (m_head + 1) % m_ring.size();
    --m_count;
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
            m_wake.notify_one(); // a block not yet full is worth writing now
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

ByteDigest FileWriter::takeDigest()
{
    std::lock_guard lock(m_mutex);
    return m_pending == 0 ? std::move(m_digest) : ByteDigest::none();
}

bool FileWriter::worthWriting() const
{
    // Only the last block may be less than full.
    return m_count > 1 || (m_count == 1 && m_ring[m_head].end == BlockSize)
        || (m_notifyAt >= 0 && m_pending > m_notifyAt);
}

void FileWriter::run()
{
    constexpr int MaxGather = 16;
    std::unique_lock lock(m_mutex);
    for (;;) {
        if (!m_stop && m_pending == 0)
            m_wake.wait(lock, [this] { return m_stop || m_pending > 0; });
        // A body that trickles in still reaches the disk within a short while.
        if (!m_stop && !worthWriting()) {
            const std::chrono::milliseconds delay(TailDelayMs.load(std::memory_order_relaxed));
            m_wake.wait_for(lock, delay, [this] { return m_stop || worthWriting(); });
        }
        if (m_stop)
            return;
        // Every waiting block in one go. Their bytes stay put while the lock is open: only this
        // thread frees a block, and the one being filled only grows past what is taken here.
        iovec pieces[MaxGather];
        qint64 ends[MaxGather];
        int count = 0;
        qint64 size = 0;
        for (size_t i = 0; i < m_count && count < MaxGather; ++i) {
            Block &block = m_ring[(m_head + i) % m_ring.size()];
            if (block.end == block.begin)
                break;
            ends[count] = block.end;
            pieces[count++] = {block.data.get() + block.begin, size_t(block.end - block.begin)};
            size += block.end - block.begin;
        }
        const bool failedBefore = !m_error.isEmpty();
        lock.unlock();
        QString why;
        if (!failedBefore) {
            // A short write is retried, so the call that fails says why (disk full, too large).
            iovec *rest = pieces;
            qint64 done = 0;
            while (done < size) {
                iovec head = *rest;
                head.iov_len = std::min(head.iov_len, size_t(WriteSize));
                const ssize_t n = ::pwritev(m_fd, &head, 1, m_position);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0) {
                    why = n < 0 ? QString::fromLocal8Bit(std::strerror(errno)) : QStringLiteral("nothing was written");
                    break;
                }
                m_digest.update(head.iov_base, n);
                done += n;
                m_position += n;
                for (size_t left = size_t(n); left > 0;) {
                    const size_t k = std::min(left, rest->iov_len);
                    rest->iov_base = static_cast<char *>(rest->iov_base) + k;
                    rest->iov_len -= k;
                    left -= k;
                    if (rest->iov_len == 0)
                        ++rest;
                }
            }
        }
        lock.lock();
        if (!why.isEmpty() && m_error.isEmpty())
            m_error = why;
        // The ring may be a new one meanwhile, and the last block may have grown; the blocks taken
        // are still the first ones, in order. After a failed write their bytes are dropped all the same.
        m_pending -= size;
        for (int i = 0; i < count; ++i) {
            Block &written = front();
            written.begin = ends[i];
            if (written.begin != written.end)
                break;
            if (m_count > 1)
                popBlock();
            else
                written.begin = written.end = 0; // the only block is filled again from its start
        }
        if (m_notifyAt >= 0 && m_pending <= m_notifyAt) {
            m_notifyAt = -1;
            const std::function<void()> then = std::exchange(m_below, nullptr);
            lock.unlock();
            then();
            lock.lock();
        }
    }
}
