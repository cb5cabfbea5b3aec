// Throughput of CurlTransfer on the event loop against a loopback server,
// beside a plain blocking libcurl transfer of the same file for comparison.
// Usage: bench_curltransfer [megabytes=512]
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <curl/curl.h>
#include <httplib.h>
#include <cstdio>
#include <thread>

#include "platform/CurlTransfer.h"

namespace {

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

size_t countBytes(char *, size_t size, size_t n, void *userp)
{
    *static_cast<qint64 *>(userp) += qint64(size * n);
    return size * n;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const qint64 size = (argc > 1 ? QByteArray(argv[1]).toLongLong() : 512) * 1024 * 1024;
    const std::string block(1 << 20, 'q');

    httplib::Server server;
    server.Get("/big", [&](const httplib::Request &, httplib::Response &res) {
        res.set_content_provider(size_t(size), "application/octet-stream",
                                 [&](size_t, size_t length, httplib::DataSink &sink) {
                                     const size_t n = std::min(length, block.size());
                                     sink.write(block.data(), n);
                                     return true;
                                 });
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread thread([&] { server.listen_after_bind(); });
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/big";

    // Plain blocking libcurl, same buffer size.
    {
        CURL *easy = curl_easy_init();
        qint64 got = 0;
        curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
        curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, 512L * 1024);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &countBytes);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &got);
        QElapsedTimer t;
        t.start();
        curl_easy_perform(easy);
        const double s = t.nsecsElapsed() / 1e9;
        std::printf("libcurl blocking : %lld bytes in %.2f s = %.0f MB/s\n", (long long)got, s, got / s / 1e6);
        curl_easy_cleanup(easy);
    }

    CountingTransfer transfer;
    transfer.setUrl(QString::fromStdString(url));
    QElapsedTimer t;
    QObject::connect(&transfer, &CurlTransfer::Finished, &app, [&](int result) {
        const double s = t.nsecsElapsed() / 1e9;
        std::printf("CurlTransfer     : %lld bytes in %.2f s = %.0f MB/s (result %d)\n",
                    (long long)transfer.bytes, s, transfer.bytes / s / 1e6, result);
        app.quit();
    });
    t.start();
    transfer.start();
    app.exec();

    server.stop();
    thread.join();
    return 0;
}
