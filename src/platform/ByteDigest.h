#pragma once
// A running digest (CRC-64, as xz's) of a file's bytes from its first one on, fed in order. A copy
// goes on from where the original had got to, so a later transfer continues the bytes an earlier
// one wrote. Not meant to withstand someone who crafts bytes to match: it tells a file the job
// wrote from one changed since. A CRC rather than a wider hash: it reads every byte of every
// download, and the library's carry-less multiply folding does so at under half the CPU of a
// 128-bit hash's vector loop on bytes just written.
#include <QtGlobal>

#include <atomic>
#include <functional>
#include <memory>

class QObject;

class ByteDigest
{
public:
    // Of no bytes yet.
    ByteDigest() = default;
    // Of nothing known: matches no other digest.
    static ByteDigest none();
    ByteDigest(const ByteDigest &) = default;
    ByteDigest &operator=(const ByteDigest &) = default;
    // The one moved from is left not valid, as one handed over should be.
    ByteDigest(ByteDigest &&other) noexcept;
    ByteDigest &operator=(ByteDigest &&other) noexcept;

    bool isValid() const { return m_valid; }
    // How many bytes it covers (-1 when not valid).
    qint64 length() const { return m_valid ? m_length : -1; }
    void update(const void *data, qint64 size);
    // Both valid, of the same number of bytes and the same value.
    bool sameAs(const ByteDigest &other) const;

    // Reads the first length bytes of fd (through a duplicate, so the caller may close its own) on
    // a pooled thread, and hands their digest to done on the event loop, unless context went
    // meanwhile. Not valid when they could not all be read, or when cancelled (set the flag).
    static std::shared_ptr<std::atomic<bool>> ofFile(int fd, qint64 length, QObject *context,
                                                     std::function<void(ByteDigest)> done);
    // Tests: called on the reading thread after each piece ofFile read, with its descriptor and
    // how far it has read.
    static inline void (*pieceRead)(int fd, qint64 at) = nullptr;

private:
    bool m_valid = true;
    quint64 m_crc = 0;
    qint64 m_length = 0;
};
