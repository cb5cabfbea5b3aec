#pragma once
// A running digest (XXH3, 128 bits) of a file's bytes from its first one on, fed in order. A copy
// goes on from where the original had got to, so a later transfer continues the bytes an earlier
// one wrote. Not meant to withstand someone who crafts bytes to match: it tells a file the job
// wrote from one changed since.
#include <QtGlobal>

#include <atomic>
#include <functional>
#include <memory>

class QObject;

class ByteDigest
{
public:
    // Of no bytes yet.
    ByteDigest();
    // Of nothing known: matches no other digest.
    static ByteDigest none();
    ByteDigest(const ByteDigest &other);
    ByteDigest &operator=(const ByteDigest &other);
    ByteDigest(ByteDigest &&other) noexcept;
    ByteDigest &operator=(ByteDigest &&other) noexcept;
    ~ByteDigest();

    bool isValid() const { return bool(m_state); }
    // How many bytes it covers (-1 when not valid).
    qint64 length() const { return m_state ? m_length : -1; }
    void update(const void *data, qint64 size);
    // Both valid, of the same number of bytes and the same value.
    bool sameAs(const ByteDigest &other) const;

    // Reads the first length bytes of fd (through a duplicate, so the caller may close its own) on
    // a pooled thread, and hands their digest to done on the event loop, unless context went
    // meanwhile. Not valid when they could not all be read, or when cancelled (set the flag).
    static std::shared_ptr<std::atomic<bool>> ofFile(int fd, qint64 length, QObject *context,
                                                     std::function<void(ByteDigest)> done);

private:
    struct State;
    struct Free
    {
        void operator()(State *s) const;
    };
    std::unique_ptr<State, Free> m_state;
    qint64 m_length = 0;
};
