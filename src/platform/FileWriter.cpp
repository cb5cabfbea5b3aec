#include "platform/FileWriter.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <utility>

namespace {
std::atomic<qint64> held{0};
}

FileWriter::Bytes FileWriter::newBlock()
{
    // Straight from the system rather than the allocator, which may keep freed memory for the
    // process; a block's pages cost nothing until they are first filled.
    void *p = ::mmap(nullptr, size_t(BlockSize), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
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

FileWriter::FileWriter(int fd, qint64 position)
    : m_fd(fd >= 0 ? ::fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1), m_position(position)
{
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

bool FileWriter::append(const char *data, qint64 size)
{
    if (size <= 0)
        return true;
    bool taken = true;
    {
        std::lock_guard lock(m_mutex);
        while (size > 0) {
            if ((m_count == 0 || back().end == BlockSize) && !pushBlock()) {
                if (m_error.isEmpty())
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
        }
    }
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
        m_wake.wait(lock, [this] { return m_stop || m_pending > 0; });
        if (m_stop)
            return;
        const char *bytes = front().data.get() + front().begin;
        const qint64 size = front().end - front().begin;
        const bool failedBefore = !m_error.isEmpty();
        lock.unlock();
        QString why;
        if (!failedBefore) {
            // A short write is retried, so the call that fails says why (disk full, too large).
            qint64 done = 0;
            while (done < size) {
                const ssize_t n = ::pwrite(m_fd, bytes + done, size_t(size - done), m_position);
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
        // The block may have grown meanwhile, and the ring may be a new one; its bytes stayed put.
        Block &written = front();
        written.begin += size;
        m_pending -= size;
        if (written.begin == written.end) {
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
