#pragma once
// Writes a transfer's body into its file on a thread of its own, so that a disk slower than the
// network never holds the thread that receives it. Bytes land in the order given, from the file position given
// at the start, through a duplicate of the descriptor (closing the job's file does not affect it).
// The bytes wait in fixed blocks that are used again once written, so a long body costs no
// allocation per piece (and its speed does not hang on the allocator's mood). The blocks are
// mapped from the system and handed back to it when the writer goes, so a finished transfer
// leaves nothing behind in the process.
// The writer wakes once a block is full and writes whole blocks: small pieces, each with its own
// wake-up and write, cost several times the CPU of the copy itself. A block not yet full goes to
// disk when someone waits for it (notifyWhenBelow) or when it has waited TailDelayMs.
#include <QByteArray>
#include <QString>

#include "platform/ByteDigest.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class FileWriter
{
public:
    // digest: of the file's bytes before position, carried on over every byte written (on the
    // writer's thread, while the block is still in the cache); not valid: none is kept.
    FileWriter(int fd, qint64 position, ByteDigest digest = ByteDigest::none());
    // Drops what is not written yet and ends the thread.
    ~FileWriter();
    FileWriter(const FileWriter &) = delete;
    FileWriter &operator=(const FileWriter &) = delete;

    bool isOpen() const { return m_fd >= 0; }
    // false: no memory for the bytes, or an earlier write failed; error() says why, and nothing
    // more is written. pendingAfter: the bytes not yet written once these are in.
    bool append(const char *data, qint64 size, qint64 *pendingAfter = nullptr);
    // Bytes given but not yet written.
    qint64 pending() const;
    // then runs once, when the bytes not yet written are at most that many: on the writer's
    // thread, or at once on the caller's. A later call replaces an earlier one still waiting.
    void notifyWhenBelow(qint64 bytes, std::function<void()> then);
    // The reason of the first failed write; empty while every write succeeded.
    QString error() const;
    // Of the file's bytes up to the last one written, once nothing is pending; moved out.
    ByteDigest takeDigest();

    // Small enough that a block is still in the processor's cache when it is written.
    static constexpr qint64 BlockSize = 256 * 1024;
    // The most one write call takes: a larger write has the kernel take larger pages for the
    // file's cache, which here cost far more to fill than the syscalls saved.
    static constexpr qint64 WriteSize = 64 * 1024;
    // How long bytes short of a block wait for more before they are written all the same (the
    // tests make it long, to see whole blocks written).
    static inline std::atomic<int> TailDelayMs{50};
    // Bytes of blocks all writers of the process hold, waiting or spare.
    static qint64 heldBytes();

private:
    // A block's memory, mapped on its own and unmapped when dropped.
    struct Memory
    {
        void operator()(char *p) const;
    };
    using Bytes = std::unique_ptr<char[], Memory>;
    static Bytes newBlock();
    struct Block
    {
        Bytes data;
        qint64 begin = 0; // next byte to write
        qint64 end = 0;   // next byte to fill
    };
    void run();
    bool worthWriting() const;
    Block &front() { return m_ring[m_head]; }
    Block &back() { return m_ring[(m_head + m_count - 1) % m_ring.size()]; }
    bool pushBlock();
    void popBlock();

    int m_fd = -1;
    qint64 m_position = 0;
    ByteDigest m_digest; // the writer's thread's while it writes; handed over under the lock
    std::function<void()> m_below;
    qint64 m_notifyAt = -1; // -1: not armed
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    // A ring of blocks, filled in order at the back, written from the front. The writer reads the
    // front block's bytes outside the lock; they stay put, since only the writer frees a block.
    std::vector<Block> m_ring;
    size_t m_head = 0;
    size_t m_count = 0;
    std::vector<Bytes> m_spare; // written, kept for later bytes until the writer goes
    qint64 m_pending = 0;
    bool m_stop = false;
    QString m_error;
    std::thread m_thread;
};
