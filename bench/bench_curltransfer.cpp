// Throughput of CurlTransfer on the event loop against a loopback server, beside a plain blocking
// libcurl transfer of the same file: rounds in alternating order, medians, every byte counted.
//   bench_curltransfer [megabytes=512] [rounds=5]
//   exit 1 when a transfer fails or comes short, 2 when CurlTransfer's median is below 95% of
//   plain libcurl's (the event loop may cost a download no more than that).
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QList>

#include <curl/curl.h>
#include <httplib.h>
#include <algorithm>
#include <cstdio>
#include <thread>

#include "platform/CurlTransfer.h"

namespace {

// The ratio check is `>=`, so a ratio of exactly this value still meets the target.
const double kLimit = 0.95;

// Keeps none of the data, only a running total of the bytes handed to Write.
class CountingTransfer : public CurlTransfer
{
public:
    qint64 bytes = 0;

protected:
    bool Write(const char *, qint64 size) override
    {
        bytes += size;
        return true;
    }
};

// This is libcurl's write callback. Returning size * n tells libcurl that every byte was taken,
// and any other value would abort the transfer.
size_t countBytes(char *, size_t size, size_t n, void *userp)
{
    *static_cast<qint64 *>(userp) += qint64(size * n);
    return size * n;
}

struct Round
{
    qint64 bytes = 0;
    double seconds = 0;
    bool ok = false;
    // Gives decimal megabytes per second: 536870912 bytes in 2 s is about 268 MB/s.
    double mbps() const { return bytes / seconds / 1e6; }
};

// Plain blocking libcurl, same buffer size.
Round blocking(const std::string &url)
{
    Round r;
    CURL *easy = curl_easy_init();
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, 512L * 1024);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &countBytes);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &r.bytes);
    QElapsedTimer t;
    t.start();
    // Only the transfer is timed; handle set-up and cleanup fall outside the measurement.
    r.ok = curl_easy_perform(easy) == CURLE_OK;
    r.seconds = t.nsecsElapsed() / 1e9;
    curl_easy_cleanup(easy);
    return r;
}

// Runs the application's event loop until Finished fires. The slot stops the clock and calls quit,
// which makes exec return.
Round onTheLoop(QCoreApplication &app, const std::string &url)
{
    Round r;
    CountingTransfer transfer;
    transfer.setUrl(QString::fromStdString(url));
    QElapsedTimer t;
    QObject::connect(&transfer, &CurlTransfer::Finished, &app, [&](int result) {
        r.seconds = t.nsecsElapsed() / 1e9;
        // Requiring status 200 keeps an error page from counting as a finished download.
        r.ok = result == CurlTransfer::Ok && transfer.httpStatus() == 200;
        app.quit();
    });
    t.start();
    transfer.start();
    app.exec();
    r.bytes = transfer.bytes;
    return r;
}

// Takes a copy of the list. With an even count it takes the upper middle value: for 4 values it
// takes the one at sorted index 2. The list is never empty here because rounds is at least 1.
double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v.at(v.size() / 2);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The argument is in mebibytes: "64" gives 67108864 bytes, and a non-numeric argument gives 0.
    const qint64 size = (argc > 1 ? QByteArray(argv[1]).toLongLong() : 512) * 1024 * 1024;
    const int rounds = std::max(1, argc > 2 ? atoi(argv[2]) : 5);
    // The same 1 MiB block is sent again and again to fill the response.
    const std::string block(1 << 20, 'q');

    httplib::Server server;
    server.Get("/big", [&](const httplib::Request &, httplib::Response &res) {
        res.set_content_provider(size_t(size), "application/octet-stream",
                                 [&](size_t, size_t length, httplib::DataSink &sink) {
                                     // Each call writes at most one block, and the server calls
                                     // again until size bytes have been sent.
                                     const size_t n = std::min(length, block.size());
                                     sink.write(block.data(), n);
                                     return true;
                                 });
    });
    // Port 0 lets the OS pick a free loopback port. The server listens on its own thread because
    // the main thread blocks in curl or in the event loop.
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread thread([&] { server.listen_after_bind(); });
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/big";

    QList<double> plain, ours;
    bool failed = false;
    for (int i = 0; i < rounds; ++i) {
        Round a, b;
        // Odd rounds run CurlTransfer first, so any warm-up advantage falls on each client in
        // turn.
        if (i % 2) {
            b = onTheLoop(app, url);
            a = blocking(url);
        } else {
            a = blocking(url);
            b = onTheLoop(app, url);
        }
        std::printf("round %d (%s first): libcurl blocking %6.0f MB/s, CurlTransfer %6.0f MB/s\n", i + 1,
                    i % 2 ? "CurlTransfer" : "blocking", a.mbps(), b.mbps());
        for (const Round *r : {&a, &b})
            if (!r->ok || r->bytes != size) {
                std::printf("  FAILED: %s got %lld of %lld bytes%s\n", r == &a ? "libcurl blocking" : "CurlTransfer",
                            (long long)r->bytes, (long long)size, r->ok ? "" : ", and an error");
                failed = true;
            }
        plain << a.mbps();
        ours << b.mbps();
    }
    // stop makes listen_after_bind return, so the join cannot hang.
    server.stop();
    thread.join();
    if (failed)
        return 1;

    // For example, medians of 870 and 900 give 0.967, which meets the limit.
    const double ratio = median(ours) / median(plain);
    std::printf("medians of %d rounds of %lld MiB: libcurl blocking %.0f MB/s, CurlTransfer %.0f MB/s, ratio %.2f (limit %.2f)\n",
                rounds, (long long)(size >> 20), median(plain), median(ours), ratio, kLimit);
    std::printf("%s\n", ratio >= kLimit ? "target met" : "TARGET MISSED: CurlTransfer is slower than the limit allows");
    return ratio >= kLimit ? 0 : 2;
}
