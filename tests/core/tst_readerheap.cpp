// The catalogue's readers share the machine with the event loop. Whatever lock a reader holds
// while a busy machine keeps it from its processor, the loop would wait on with it. So readers run
// at the loop's own priority, and each thread's heap has a lock of its own, so the loop and the
// readers keep out of each other's: a reader never frees a block the loop made, the loop never
// frees a reader's block while the reading goes on, and no reader trims the heap (which takes
// every thread's heap lock in turn).
//
// This test takes over free() and malloc_trim() to see which thread touches which heap. It reads
// glibc's chunk header: a freed block over the per-thread cache's size always takes its heap's
// lock, and the header says which heap that is (the loop's own, or a thread's). It watches the
// reading's own blocks, the runs of the reply and the lists of their records, all over 4 KB here:
// Qt's thread pool frees its small queue pages on whichever thread empties one.
//
// A reader hands its run back to the loop in a queued call, and Qt drops the poster's hold on
// that call only after waking the loop: on a busy machine the loop may have run the call by then,
// and the call's last hold, with whatever it captured, goes on the reader. To meet that order
// every time, a reader that wakes the loop waits until the loop has gone round twice.
#include "core/CoreEvents.h"
#include "core/Parser.h"
#include "core/ProductRecord.h"
#include "support/AppTestMain.h"

#include <QThreadPool>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <dlfcn.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>

extern "C" void __libc_free(void *);
extern "C" ssize_t __write(int, const void *, size_t);

namespace {

std::atomic<bool> watching{false};
pthread_t loopThread{};
std::atomic<int> loopBlocksFreedByReaders{0};
std::atomic<int> readerBlocksFreedByLoop{0};
std::atomic<int> trimsByReaders{0};
int loopNice = 0;
std::atomic<int> readersBehindTheLoop{0}; // frees on a thread set behind the loop
std::atomic<int> loopWaits{0};             // the loop's entries into poll()
std::atomic<int> wakesHeldBack{0};         // a reader's wake that waited for the loop

// Blocks up to 1 KB go to the freeing thread's own cache, without a lock; the reading's blocks
// are bigger than this.
constexpr size_t kWatchedChunk = 4096;
constexpr size_t kMmapped = 0x2, kThreadHeap = 0x4;

void note(void *p)
{
    if (!p || !watching.load(std::memory_order_relaxed))
        return;
    const bool onLoop = pthread_equal(pthread_self(), loopThread);
    if (!onLoop && getpriority(PRIO_PROCESS, 0) != loopNice) // this thread's own
        ++readersBehindTheLoop;
    const size_t header = static_cast<const size_t *>(p)[-1];
    if ((header & kMmapped) || (header & ~size_t(7)) < kWatchedChunk)
        return;
    if (onLoop && (header & kThreadHeap))
        ++readerBlocksFreedByLoop;
    else if (!onLoop && !(header & kThreadHeap))
        ++loopBlocksFreedByReaders;
}

} // namespace

extern "C" void free(void *p) noexcept
{
    note(p);
    __libc_free(p);
}

namespace {

template<typename F>
F realFunction(const char *name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

void countLoopWait()
{
    if (pthread_equal(pthread_self(), loopThread))
        ++loopWaits;
}

} // namespace

extern "C" int poll(struct pollfd *fds, nfds_t n, int timeout)
{
    countLoopWait();
    static const auto real = realFunction<int (*)(struct pollfd *, nfds_t, int)>("poll");
    return real(fds, n, timeout);
}

extern "C" int ppoll(struct pollfd *fds, nfds_t n, const struct timespec *timeout, const sigset_t *mask)
{
    countLoopWait();
    static const auto real =
        realFunction<int (*)(struct pollfd *, nfds_t, const struct timespec *, const sigset_t *)>("ppoll");
    return real(fds, n, timeout, mask);
}

// The loop is woken with a write; a reader's wake returns once the loop has gone round twice (the
// first round may have begun before the wake), or after 10 s.
extern "C" ssize_t write(int fd, const void *buf, size_t n)
{
    const ssize_t written = __write(fd, buf, n);
    if (watching.load() && !pthread_equal(pthread_self(), loopThread)) {
        const int from = loopWaits.load();
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (watching.load() && loopWaits.load() < from + 2 && std::chrono::steady_clock::now() < end)
            sched_yield();
        if (loopWaits.load() >= from + 2)
            ++wakesHeldBack;
    }
    return written;
}

extern "C" int malloc_trim(size_t pad) noexcept
{
    if (watching.load() && !pthread_equal(pthread_self(), loopThread))
        ++trimsByReaders;
    using Trim = int (*)(size_t);
    static const auto real = reinterpret_cast<Trim>(dlsym(RTLD_NEXT, "malloc_trim"));
    return real ? real(pad) : 0;
}

namespace {

QByteArray catalogue(int count)
{
    QByteArray out = "<r><h><s>200</s></h><d>";
    for (int i = 1; i <= count; ++i)
        out += "\n <p><id>" + QByteArray::number(i) + "</id><name>Product " + QByteArray::number(i)
            + "</name><company>Maker " + QByteArray::number(i % 13) + "</company><category>C" + QByteArray::number(i % 7)
            + "</category><format>WAV</format></p>";
    return out + "</d></r>";
}

} // namespace

class tst_readerheap : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        loopThread = pthread_self();
        loopNice = getpriority(PRIO_PROCESS, 0);
    }

    // Read in runs of 64 KB on every reader, each run's records (about 500) in a list of some
    // 8 KB: the reading's blocks as in the program, smaller.
    void readersAndLoopKeepToTheirOwnHeaps()
    {
        const int count = 20000;
        const QByteArray body = catalogue(count);
        int arrived = 0;
        QObject context;
        connect(&CoreEvents::instance(), &CoreEvents::productsArrived, &context,
                [&](const QList<std::shared_ptr<ProductRecord>> &records) { arrived += int(records.size()); });
        int doneCalls = 0;
        bool result = false;
        loopBlocksFreedByReaders = readerBlocksFreedByLoop = trimsByReaders = readersBehindTheLoop = wakesHeldBack = 0;
        watching = true;
        {
            Parser::ProductListStream stream(&context, [&](bool ok) {
                // The reply's work is over here: what is freed from now on no reader waits for.
                watching = false;
                ++doneCalls;
                result = ok;
            }, {}, 64 * 1024, 0);
            QVERIFY(stream.take(body));
            stream.end();
            QTRY_COMPARE(doneCalls, 1);
        }
        watching = false;
        QVERIFY(Parser::catalogueReaders()->waitForDone(60000));
        QVERIFY(result);
        QCOMPARE(arrived, count);
        QVERIFY(wakesHeldBack.load() > 0); // the order above was met
        QCOMPARE(loopBlocksFreedByReaders.load(), 0);
        QCOMPARE(readerBlocksFreedByLoop.load(), 0);
        QCOMPARE(trimsByReaders.load(), 0);
        QCOMPARE(readersBehindTheLoop.load(), 0);
    }
};

int main(int argc, char **argv)
{
    return execInApp<tst_readerheap>(argc, argv);
}

#include "tst_readerheap.moc"
