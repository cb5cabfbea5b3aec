#include "devstore/DevStore.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QUrlQuery>
#include <QXmlStreamWriter>
#include <QtEndian>

#include <httplib.h>
#include <openssl/evp.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cmath>
#include <cstring>
#include <functional>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// One catalogue entry from the data file. Its parts are named in files and numbered from 1 in URLs
// and in GetDownload, and every part of a product has the same size, fileSize.
struct Product {
    QString id, name, company, category, format, pricePoint;
    // Four demo names, written as demo1 to demo4 by LoadProduct; a missing one stays empty and
    // goes out as an empty element.
    QString demo[4];
    QString demodownload;
    QStringList files;
    qint64 fileSize = 64 * 1024;
    // "none" unless the data gives one; GetDownloadHistory replaces "{base}" in it with the
    // store's own base address.
    QString supportUrl = QStringLiteral("none");
    // Copied into each HistoryItem made for this product by InsertIntoDownloadHistory.
    int maxDownloads = 5;
};

// A store account. digest is the upper-case hex MD5 that SignInCustomer compares,
// case-sensitively, with the Password field. Accounts made by CreateNewAccount start inactive and
// carry a six-digit activationKey until ActivateAccount switches them on.
struct Account {
    QString id, username, digest, firstName, lastName, country, question, answer;
    QString newsStore = QStringLiteral("y"), newsOffers = QStringLiteral("y");
    bool active = true;
    QString activationKey;
};

// A download code. A used code that is not reusable fails both validation and redemption; used is
// set only by InsertIntoDownloadHistory. A type of "pp" in any case makes ValidateDownloadCode
// send a price point and company instead of a product id.
struct Code {
    QString code, id, type, productId, pricePoint, company;
    bool reusable = false;
    bool used = false;
};

// One redeemed product in an account's history; counts[i] is the number of GetDownload calls for
// part i + 1 charged to that account.
struct HistoryItem {
    QString productId;
    int maxDownloads = 5;
    QList<int> counts; // one per file
};

// Trims before hashing, so " secret " and "secret" give the same digest. The result is always 32
// upper-case hex characters, the length the account operations demand of a Password field.
QString digestOf(const QString &password)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(password.trimmed().toUtf8(), QCryptographicHash::Md5).toHex().toUpper());
}

// The store's form encoding: %XX escapes, "+" for a blank, everything else as raw UTF-8.
QString formDecode(const QByteArray &in)
{
    // Works on bytes and turns them into UTF-8 only at the end, so a multi-byte character sent as
    // several %XX escapes comes back whole. A '%' that is not followed by two hex digits is kept
    // as it is: "a+b%41%zz" decodes to "a bA%zz".
    QByteArray out;
    out.reserve(in.size());
    for (qsizetype i = 0; i < in.size(); ++i) {
        const char c = in.at(i);
        if (c == '+') {
            out.append(' ');
        } else if (c == '%' && i + 2 < in.size()) {
            bool ok = false;
            const int v = in.mid(i + 1, 2).toInt(&ok, 16);
            if (ok) {
                // Skip the two hex digits just used.
                out.append(char(v));
                i += 2;
            } else {
                out.append(c);
            }
        } else {
            out.append(c);
        }
    }
    return QString::fromUtf8(out);
}

// Splits on '&', drops empty pairs, and keeps order and repeats; Request::field later returns the
// first match. A pair without '=' becomes a name with an empty value: "Funct=X&&flag" gives
// (Funct, X) and (flag, "").
DevStore::Fields parseForm(const QByteArray &body)
{
    DevStore::Fields fields;
    if (body.isEmpty())
        return fields;
    for (const QByteArray &pair : body.split('&')) {
        if (pair.isEmpty())
            continue;
        const qsizetype eq = pair.indexOf('=');
        if (eq < 0)
            fields.append({formDecode(pair), QString()});
        else
            fields.append({formDecode(pair.left(eq)), formDecode(pair.mid(eq + 1))});
    }
    return fields;
}

QString htmlEscape(const QString &s) { return s.toHtmlEscaped(); }

// Used for file seeds, activation keys and demo tone pitches, which must come out the same on
// every run and platform.
quint64 seedOf(const QString &s)
{
    // FNV-1a: stable across runs and platforms, unlike qHash.
    quint64 h = 1469598103934665603ULL;
    // Hashes the UTF-8 bytes, so the same text always gives the same seed whatever its internal
    // form.
    for (char c : s.toUtf8()) {
        h ^= quint8(c);
        h *= 1099511628211ULL;
    }
    return h;
}

// Mixes the part number into the product's seed so that each part of a product has its own bytes.
// serveProductFile passes fileNo + 100 * version here, so a new file version changes the content.
quint64 fileSeed(const QString &productId, int fileNo)
{
    return seedOf(productId) ^ (quint64(fileNo) * 0x9E3779B97F4A7C15ULL);
}

// Byte i of a product file is byte i % 8 of word i / 8, a 64 KiB table of hashes of the seed
// XOR-ed with a running counter: any range can be made on its own, faster than loopback carries it,
// and no two places of a file hold the same word by accident of the table repeating.
constexpr int kTableWords = 8192;

// Spreads every input bit over the whole output word, so neighbouring table entries bear no
// visible relation.
quint64 splitmix64(quint64 z)
{
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

// Rebuilds the 8192 words only when the seed changes. Because the table is thread_local,
// concurrent connections each keep their own table without a lock. The reference stays valid until
// the same thread asks for another seed.
const std::array<quint64, kTableWords> &wordTable(quint64 seed)
{
    // The last seed's table is kept per thread: a file is served in many pieces.
    thread_local quint64 tableSeed = 0;
    thread_local bool filled = false;
    thread_local std::array<quint64, kTableWords> table;
    if (!filled || tableSeed != seed) {
        for (int k = 0; k < kTableWords; ++k)
            table[size_t(k)] = splitmix64(seed + quint64(k + 1) * 0x9E3779B97F4A7C15ULL);
        tableSeed = seed;
        filled = true;
    }
    return table;
}

// Byte pos of a file depends only on pos and the seed, so any split of a file into ranges or
// chunks joins up into the same bytes. word() XORs the table entry with a multiple of the word's
// index, so the 64 KiB table repeating does not repeat the content. For offset 5 and length 10,
// the head loop writes bytes 5 to 7 of word 0; the word loop does not run, since 3 + 8 > 10; and
// the tail writes bytes 0 to 6 of word 1.
void fillFileBytes(quint64 seed, qint64 offset, char *out, qint64 length)
{
    const auto &table = wordTable(seed);
    auto word = [&table](quint64 index) {
        return table[index % kTableWords] ^ (index * 0xD1B54A32D192ED03ULL);
    };
    qint64 i = 0;
    // Head: single bytes until the file position reaches a multiple of 8.
    while (i < length && (offset + i) % 8) {
        const qint64 pos = offset + i;
        out[i++] = char(word(quint64(pos / 8)) >> (8 * (pos % 8)));
    }
    quint64 index = quint64((offset + i) / 8);
    for (; i + 8 <= length; i += 8, ++index) {
        // Little-endian order makes the 8-byte copy match the per-byte shifts, in which byte k is
        // bits 8k to 8k+7, on any host.
        const quint64 v = qToLittleEndian(word(index));
        std::memcpy(out + i, &v, 8);
    }
    // Tail: the last length % 8 bytes, taken one at a time.
    for (; i < length; ++i) {
        const qint64 pos = offset + i;
        out[i] = char(word(quint64(pos / 8)) >> (8 * (pos % 8)));
    }
}

} // namespace

// The header name is matched without regard to case and the first match wins. An absent header and
// an empty one both return an empty string.
QString DevStore::Request::header(const QString &name) const
{
    for (const auto &h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return {};
}

// Unlike header(), field names are matched case-sensitively. The first of repeated fields wins,
// and a missing field reads as empty.
QString DevStore::Request::field(const QString &name) const
{
    for (const auto &f : fields)
        if (f.first == name)
            return f.second;
    return {};
}

namespace {

// The local store's update signing key, made for it alone: tests and the demo hand its public
// half to the program. Never a key of a real update service.
const char *const kUpdateSigningSeed = "JMB5tj3OMGuBiYd6IdAvbz91tJZgDD82Bwshor41QDA=";
const char *const kUpdatePublicKey = "qF+rxl6SR8h03T+iJnM1lCuQ1ETQ4pQ8BJlbUoicvRs=";

// Base64 of the Ed25519 signature of bytes under the store's key.
QString signEd25519(const QByteArray &bytes)
{
    // Makes a raw Ed25519 private key from the decoded seed and signs the whole byte string in one
    // call; Ed25519 takes no separate digest, hence the null digest. Any failure returns an empty
    // string. The key and the context are freed on every path before returning.
    const QByteArray seed = QByteArray::fromBase64(kUpdateSigningSeed);
    EVP_PKEY *key = EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr,
                                                 reinterpret_cast<const unsigned char *>(seed.constData()), size_t(seed.size()));
    // 64 bytes is the Ed25519 signature size; EVP_DigestSign writes the real length back into
    // length, and only that many bytes are encoded.
    QByteArray signature(64, '\0');
    size_t length = size_t(signature.size());
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    const bool ok = key && ctx && EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key) == 1
                    && EVP_DigestSign(ctx, reinterpret_cast<unsigned char *>(signature.data()), &length,
                                      reinterpret_cast<const unsigned char *>(bytes.constData()), size_t(bytes.size())) == 1;
    EVP_MD_CTX_free(ctx);
    EVP_PKEY_free(key);
    return ok ? QString::fromLatin1(signature.left(qsizetype(length)).toBase64()) : QString();
}

// One accepted connection as cpp-httplib reads and writes it: through our own descriptor, so
// that the store can end it whatever it is waiting for.
class ConnectionStream : public httplib::Stream
{
public:
    // Reads through a 4096-byte buffer: have is the read position in it and got is the fill level,
    // and the buffer is refilled only once have catches up with got.
    ConnectionStream(int fd, int readTimeoutMs, int writeTimeoutMs)
        : fd(fd), readTimeoutMs(readTimeoutMs), writeTimeoutMs(writeTimeoutMs)
    {
    }
    // Bytes still buffered count as readable without polling, so a request read in several pieces
    // is not held up by a socket that has nothing more to send.
    bool is_readable() const override { return have < got || waitFor(POLLIN, readTimeoutMs); }
    bool is_writable() const override { return waitFor(POLLOUT, writeTimeoutMs); }
    // Returns at most size bytes from the buffer, refilling it first if it is empty. A refill
    // waits up to readTimeoutMs and retries recv on EINTR. recv's 0 for a closed peer, or its
    // error, is passed straight back. For example, a recv of 1000 bytes followed by a call asking
    // for 300 returns 300 and leaves 700 for later calls, which need no poll.
    ssize_t read(char *ptr, size_t size) override
    {
        if (have == got) {
            if (!waitFor(POLLIN, readTimeoutMs))
                return -1;
            ssize_t n;
            do
                n = ::recv(fd, buffer.data(), buffer.size(), 0);
            while (n < 0 && errno == EINTR);
            if (n <= 0)
                return n;
            have = 0;
            got = size_t(n);
        }
        const size_t n = std::min(size, got - have);
        std::memcpy(ptr, buffer.data() + have, n);
        have += n;
        return ssize_t(n);
    }
    // Waits up to writeTimeoutMs for room, then sends once; a short write is returned as it is.
    // MSG_NOSIGNAL makes a vanished peer give an error instead of SIGPIPE.
    ssize_t write(const char *ptr, size_t size) override
    {
        if (!waitFor(POLLOUT, writeTimeoutMs))
            return -1;
        ssize_t n;
        do
            n = ::send(fd, ptr, size, MSG_NOSIGNAL);
        while (n < 0 && errno == EINTR);
        return n;
    }
    void get_remote_ip_and_port(std::string &ip, int &port) const override { address(::getpeername, ip, port); }
    void get_local_ip_and_port(std::string &ip, int &port) const override { address(::getsockname, ip, port); }
    // Handed to the library as this stream's socket.
    socket_t socket() const override { return fd; }

    // Whether a byte can be read (or the peer has gone) within timeoutMs.
    static bool waitFor(int fd, short events, int timeoutMs)
    {
        pollfd p{fd, events, 0};
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            // Clamped at 0 so that a deadline already passed gives a single check; a negative
            // timeout would make poll wait forever.
            const int n = ::poll(&p, 1, int(std::max<qint64>(0, left.count())));
            if (n >= 0 || errno != EINTR)
                return n > 0;
        }
    }

private:
    bool waitFor(short events, int timeoutMs) const { return waitFor(fd, events, timeoutMs); }
    // get is getpeername or getsockname. Both host and port come out numeric, without name
    // lookups, and ip and port stay unchanged if either call fails.
    void address(int (*get)(int, sockaddr *, socklen_t *), std::string &ip, int &port) const
    {
        sockaddr_storage a{};
        socklen_t length = sizeof a;
        char host[NI_MAXHOST] = {};
        char service[NI_MAXSERV] = {};
        if (get(fd, reinterpret_cast<sockaddr *>(&a), &length) == 0
            && getnameinfo(reinterpret_cast<sockaddr *>(&a), length, host, sizeof host, service, sizeof service,
                           NI_NUMERICHOST | NI_NUMERICSERV) == 0) {
            ip = host;
            port = std::atoi(service);
        }
    }

    int fd;
    int readTimeoutMs;
    int writeTimeoutMs;
    std::array<char, 4096> buffer{};
    size_t have = 0; // read from the buffer so far
    size_t got = 0;  // bytes in the buffer
};

// cpp-httplib's server, but the connections are the store's: a client whose loop is held may send
// its first request long after it connected (the library drops it after 5 s, as it does a reply
// the client is slow to take), and a store that stops ends every connection at once, whatever it
// waits for (the library's stop waits for each to time out).
class StoreServer : public httplib::Server
{
public:
    // Each connection is served by process_and_close_socket below, which uses these times instead
    // of the library's own waits.
    static constexpr int kFirstRequestMs = 60000; // from connecting to the first request
    static constexpr int kKeepAliveMs = 5000;     // between requests on one connection
    static constexpr int kReadWriteMs = 60000;    // within a request or its reply

    StoreServer()
    {
        // The library takes seconds and microseconds: 60000 / 1000 gives 60 s for each read and
        // write inside a request.
        set_read_timeout(kReadWriteMs / 1000, 0);
        set_write_timeout(kReadWriteMs / 1000, 0);
        // Each connection holds a thread while it waits for its first request.
        new_task_queue = [] { return new httplib::ThreadPool(64); };
    }

    // Ends every connection; those accepted from now on are closed unread.
    void endConnections()
    {
        // Uses shutdown rather than close, so every thread blocked in poll or recv on one of these
        // descriptors wakes up, and each handler still closes its own descriptor. ending is never
        // reset, so this server accepts nothing more once it is called.
        std::lock_guard lock(connectionsMutex);
        ending = true;
        for (const int fd : connections)
            ::shutdown(fd, SHUT_RDWR);
    }

private:
    // Registers the descriptor unless the store is ending; isOpen() then fails and the connection
    // is closed unread. The first request may take kFirstRequestMs to arrive, later ones
    // kKeepAliveMs. keep_alive_max_count_ caps the requests on one connection, and passing left ==
    // 1 makes the library treat the last one as closing. The loop ends at the first failed request
    // or when the request closed the connection.
    bool process_and_close_socket(socket_t fd) override
    {
        bool ok = false;
        {
            std::lock_guard lock(connectionsMutex);
            if (!ending)
                connections.insert(fd);
        }
        if (isOpen(fd)) {
            ConnectionStream stream(fd, kReadWriteMs, kReadWriteMs);
            size_t left = keep_alive_max_count_;
            int waitMs = kFirstRequestMs;
            // isOpen is checked after the wait because a shutdown from endConnections also makes
            // the descriptor readable.
            while (left > 0 && ConnectionStream::waitFor(fd, POLLIN, waitMs) && isOpen(fd)) {
                bool closed = false;
                ok = process_request(stream, left == 1, closed, nullptr);
                if (!ok || closed)
                    break;
                --left;
                waitMs = kKeepAliveMs;
            }
        }
        {
            std::lock_guard lock(connectionsMutex);
            // Unregistered before the close, so endConnections can never shut down a descriptor
            // number that accept has already handed to a newer connection.
            connections.erase(fd);
        }
        ::shutdown(fd, SHUT_RDWR);
        ::close(fd);
        return ok;
    }

    // False once the descriptor is no longer registered or the store has begun ending.
    bool isOpen(int fd)
    {
        std::lock_guard lock(connectionsMutex);
        return connections.count(fd) > 0 && !ending;
    }

    std::mutex connectionsMutex;
    std::set<int> connections;
    bool ending = false;
};

} // namespace

// The state behind DevStore. Everything below m is guarded by m. The hold fields are guarded by
// holdMutex. The atomics are read by body providers while they stream, without taking either lock.
class DevStoreImpl
{
public:
    StoreServer server;
    std::thread thread;
    int port = 0;
    DevStore::StartFailure startFailure = DevStore::StartFailure::None;
    // stop() sets it under both holdMutex and m, so waits on either condition see it. Body
    // providers check it on each call and abandon the body.
    std::atomic<bool> stopping{false};
    // Bytes per second for generated bodies; 0 means no throttling.
    std::atomic<qint64> rate{0};
    // Counts the body bytes that serveGenerated and serveStreamed have handed to a sink. This
    // includes demo sounds and product files, but not store replies, feeds or installers.
    std::atomic<qint64> fileBytesSent{0};
    // Holds a DevStore::FileServing as an int, so the atomic needs no enum support.
    std::atomic<int> fileServing{int(DevStore::FileServing::Plain)};
    // Changes both the content and the validators of product files; see serveProductFile.
    std::atomic<int> fileVersion{0};
    // Product files were last changed yesterday at 10:00 UTC (plus one second per version): well
    // before any reply's Date, so the date is a strong validator too.
    const qint64 filesModified = QDateTime::currentSecsSinceEpoch() / 86400 * 86400 - 86400 + 10 * 3600;

    mutable std::mutex m; // guards everything below
    QList<Product> products;
    QList<Account> accounts;
    QList<Code> codes;
    // Keyed by account id. operator[] in GetDownload can add an empty list for an id that has
    // none.
    QHash<QString, QList<HistoryItem>> histories; // by account id
    // The account that GetDownload charges, since that request names no user. It stays empty until
    // the first successful sign-in.
    QString lastSignedInId;
    // Raised by load() past every numeric id read, so new accounts never reuse one.
    int nextAccountId = 2000;
    // Every recorded request, in arrival order. fileRequests holds only product files and
    // downloadsdemo sounds.
    QList<DevStore::Request> requests;
    QList<DevStore::Request> fileRequests;
    QList<DevStore::Redemption> redemptions;
    // Only the text field of each report, keeping the last 100.
    QList<QByteArray> reports;
    DevStore::ReportMode reportMode = DevStore::ReportMode::Accept;
    // The number of report handlers currently waiting in Stall mode.
    int stalled = 0;
    std::condition_variable reportModeChanged;
    // Returned verbatim for a Funct in place of any built-in answer, even for a Funct the store
    // does not know.
    QHash<QString, QByteArray> rawReplies;
    QHash<QString, QPair<int, int>> replyPaces; // by Funct: pieces, interval in ms
    // The version offered in the feed. If it is empty, the feed lists neither an offered nor a
    // newer item.
    QString updateVersion = QStringLiteral("99.0.0");
    QString updateCurrentVersion = QStringLiteral("1.0.0");
    DevStore::InstallerFault installerFault = DevStore::InstallerFault::None;
    // The number of /updates/hop redirects put in front of the installer's address.
    int installerRedirects = 0;
    int feedRedirects = 0;
    // When not empty, served in place of the generated feed.
    QByteArray rawFeed;
    std::condition_variable installerGate;
    // Lets a SlowBody installer send its second half. setInstallerFault clears it, and
    // releaseInstaller and stop set it.
    bool installerReleased = false;
    QString homeTitle = QStringLiteral("Zandrovex");
    // What /devstore/instance returns; while it is empty that address answers 404.
    QString instance;

    // Held pages: requests whose path starts with heldPrefix wait unanswered until released, and
    // those whose path and query start with heldBodyPrefix wait after their answer's headers.
    std::mutex holdMutex;
    std::condition_variable holdChanged;
    std::string heldPrefix;
    std::string heldBodyPrefix;
    // The number of requests waiting in waitWhileHeld now, read by heldPages().
    int heldNow = 0;
    // Blocks, with holdMutex released, until the prefix that held the request is cleared or the
    // store stops. prefix refers to heldPrefix or heldBodyPrefix itself, so the predicate sees
    // releasePages() clear it; a change to another non-empty prefix keeps the request held.
    void waitWhileHeld(std::unique_lock<std::mutex> &lock, const std::string &prefix)
    {
        ++heldNow;
        holdChanged.notify_all();
        holdChanged.wait(lock, [&] { return prefix.empty() || stopping; });
        --heldNow;
    }

    // Always the IPv4 loopback address, the only one start() binds to.
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(port); }

    bool load(const QString &file);
    void routes();
    void reportRoutes();
    void updateRoutes();
    QByteArray updateFeed();
    QString installerPath(const QString &version) const;

    // A linear search. The pointer stays valid while m is held and the list is not changed.
    Product *product(const QString &id)
    {
        for (auto &p : products)
            if (p.id == id)
                return &p;
        return nullptr;
    }
    // Case-insensitive, so sign-in, duplicate checks and the test accessors all ignore the case of
    // the name.
    Account *accountByName(const QString &name)
    {
        for (auto &a : accounts)
            if (a.username.compare(name, Qt::CaseInsensitive) == 0)
                return &a;
        return nullptr;
    }
    Account *accountById(const QString &id)
    {
        for (auto &a : accounts)
            if (a.id == id)
                return &a;
        return nullptr;
    }
    // n counts from 1. An out-of-range n gives an empty name part, since value() returns an empty
    // string there.
    QString fileUrl(const Product &p, int n) const
    {
        return base() + QStringLiteral("/files/%1/%2/%3").arg(p.id).arg(n).arg(p.files.value(n - 1));
    }

    QByteArray operation(const DevStore::Request &r);
    void serveBytes(const httplib::Request &req, httplib::Response &res, QByteArray bytes, const char *type);
    // Serves size bytes that fill() writes on demand (offset, destination, length), so a big file
    // is never held in memory whole.
    using Filler = std::function<void(qint64, char *, qint64)>;
    void serveGenerated(const httplib::Request &req, httplib::Response &res, qint64 size, const char *type, Filler fill);
    // Bytes from..total of a generated file, chunked, with the status and headers the caller set.
    void serveStreamed(httplib::Response &res, qint64 from, qint64 total, Filler fill);
    void serveProductFile(const httplib::Request &req, httplib::Response &res, const QString &productId,
                          int fileNo, qint64 size);
    DevStore::Request record(const httplib::Request &req);
};

namespace {

// Replies: <zandrovex><header><status/><message/>[<id/>]</header><data>…</data></zandrovex>
QByteArray reply(const QString &status, const QString &message, const std::function<void(QXmlStreamWriter &)> &data = {},
                 const QString &newId = {})
{
    // The <id> element is written only for a non-empty newId. The data callback writes the
    // children of <data>, and without one <data> stays empty.
    QByteArray out;
    QXmlStreamWriter w(&out);
    w.setAutoFormatting(true); // indentation must not matter to a reader by position
    w.writeStartDocument();
    w.writeStartElement("zandrovex");
    w.writeStartElement("header");
    w.writeTextElement("status", status);
    w.writeTextElement("message", message);
    if (!newId.isEmpty())
        w.writeTextElement("id", newId);
    w.writeEndElement();
    w.writeStartElement("data");
    if (data)
        data(w);
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndDocument();
    return out;
}

// Empty values become empty elements rather than open and close tags with nothing between.
void text(QXmlStreamWriter &w, const QString &name, const QString &value)
{
    if (value.isEmpty())
        w.writeEmptyElement(name);
    else
        w.writeTextElement(name, value);
}

} // namespace

// Fails only when the file cannot be opened or is not a JSON object. Missing sections simply add
// nothing, and items are appended to what is already loaded. Products are read before histories
// because a history item takes its defaults from its product.
bool DevStoreImpl::load(const QString &fileName)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        return false;
    const QJsonObject root = doc.object();
    const QJsonObject defaults = root.value("defaults").toObject();
    // Default per-part size and download limit for products and history items that give none.
    const qint64 defSize = defaults.value("file_size").toInteger(64 * 1024);
    const int defMax = defaults.value("max_downloads").toInt(5);

    for (const QJsonValue &v : root.value("products").toArray()) {
        const QJsonObject o = v.toObject();
        Product p;
        // toVariant().toString() takes ids written as JSON numbers too: 17 becomes "17".
        p.id = o.value("id").toVariant().toString();
        p.name = o.value("name").toString();
        p.company = o.value("company").toString();
        p.category = o.value("category").toString();
        p.format = o.value("format").toString();
        p.pricePoint = o.value("price_point").toString();
        const QJsonArray demos = o.value("demos").toArray();
        for (int i = 0; i < 4; ++i)
            p.demo[i] = demos.at(i).toString();
        p.demodownload = o.value("demodownload").toString();
        for (const QJsonValue &fv : o.value("files").toArray())
            p.files.append(fv.toString());
        p.fileSize = o.value("file_size").toInteger(defSize);
        p.supportUrl = o.value("support_url").toString(QStringLiteral("none"));
        p.maxDownloads = o.value("max_downloads").toInt(defMax);
        products.append(p);
    }
    for (const QJsonValue &v : root.value("accounts").toArray()) {
        const QJsonObject o = v.toObject();
        Account a;
        a.id = o.value("id").toVariant().toString();
        a.username = o.value("username").toString();
        // A stored password_md5 is only upper-cased; otherwise the plain password is hashed as
        // digestOf does.
        a.digest = o.contains("password_md5") ? o.value("password_md5").toString().toUpper()
                                              : digestOf(o.value("password").toString());
        a.firstName = o.value("first_name").toString();
        a.lastName = o.value("last_name").toString();
        a.country = o.value("country").toString();
        a.question = o.value("question").toString();
        a.answer = o.value("answer").toString();
        a.newsStore = o.value("news_store").toString(QStringLiteral("y"));
        a.newsOffers = o.value("news_offers").toString(QStringLiteral("y"));
        a.active = o.value("active").toBool(true);
        a.activationKey = o.value("activation_key").toString();
        // An id that is not a number reads as 0 here and so does not move the counter.
        nextAccountId = std::max(nextAccountId, a.id.toInt() + 1);
        accounts.append(a);
    }
    for (const QJsonValue &v : root.value("codes").toArray()) {
        const QJsonObject o = v.toObject();
        Code c;
        c.code = o.value("code").toString();
        c.id = o.value("id").toVariant().toString();
        c.type = o.value("type").toString();
        c.productId = o.value("product_id").toVariant().toString();
        c.pricePoint = o.value("price_point").toString();
        c.company = o.value("company").toString();
        c.reusable = o.value("reusable").toBool(false);
        codes.append(c);
    }
    const QJsonObject hist = root.value("histories").toObject();
    for (auto it = hist.begin(); it != hist.end(); ++it) {
        QList<HistoryItem> items;
        for (const QJsonValue &v : it.value().toArray()) {
            const QJsonObject o = v.toObject();
            HistoryItem h;
            h.productId = o.value("product_id").toVariant().toString();
            const Product *p = product(h.productId);
            // The limit falls back to the product's own limit, then to the file's default.
            h.maxDownloads = o.value("max_downloads").toInt(p ? p->maxDownloads : defMax);
            for (const QJsonValue &c : o.value("counts").toArray())
                h.counts.append(c.toInt());
            // Counts are padded with zeros up to the product's number of parts; extra counts are
            // kept. An unknown product keeps exactly the counts given.
            const int files = p ? int(p->files.size()) : int(h.counts.size());
            while (h.counts.size() < files)
                h.counts.append(0);
            items.append(h);
        }
        histories.insert(it.key(), items);
    }
    const QJsonObject upd = root.value("update").toObject();
    if (upd.contains("version"))
        updateVersion = upd.value("version").toString();
    if (upd.contains("current"))
        updateCurrentVersion = upd.value("current").toString();
    return true;
}

// Copies the library's request into the store's own record. If the path holds a '?', the text
// after it moves into query. Fields are parsed only for POST, so funct stays empty for other
// methods, and lastRequest and requestCount then pass those requests over.
DevStore::Request DevStoreImpl::record(const httplib::Request &req)
{
    DevStore::Request r;
    r.method = QString::fromStdString(req.method);
    r.path = QString::fromStdString(req.path);
    const qsizetype q = r.path.indexOf('?');
    if (q >= 0) {
        r.query = r.path.mid(q + 1);
        r.path.truncate(q);
    }
    r.httpVersion = QString::fromStdString(req.version);
    for (const auto &h : req.headers)
        r.headers.append({QString::fromStdString(h.first), QString::fromStdString(h.second)});
    r.body = QByteArray::fromStdString(req.body);
    r.userAgent = r.header(QStringLiteral("User-agent"));
    if (r.method == QLatin1String("POST"))
        r.fields = parseForm(r.body);
    r.funct = r.field(QStringLiteral("Funct"));
    return r;
}

QByteArray DevStoreImpl::operation(const DevStore::Request &r)
{
    // caller holds m
    const QString f = r.funct;
    // A raw reply set for this Funct wins over everything below.
    if (rawReplies.contains(f))
        return rawReplies.value(f);

    // Captures the account by value, so the writer does not depend on a pointer into accounts.
    auto accountData = [](const Account &a) {
        return [a](QXmlStreamWriter &w) {
            text(w, "id", a.id);
            text(w, "first_name", a.firstName);
            text(w, "last_name", a.lastName);
            text(w, "username", a.username);
            text(w, "country", a.country);
            text(w, "question", a.question);
            text(w, "answer", a.answer);
            text(w, "news_store", a.newsStore);
            text(w, "news_offers", a.newsOffers);
        };
    };

    // The comparison is case-sensitive against an upper-case digest, so a client must send
    // upper-case hex. An unknown name and a wrong password get the same 303 reply.
    if (f == QLatin1String("SignInCustomer")) {
        Account *a = accountByName(r.field("Username"));
        if (!a || a->digest.compare(r.field("Password"), Qt::CaseSensitive) != 0)
            return reply("303", "Wrong username or password.");
        if (!a->active)
            return reply("303", "This account is not activated yet.");
        // From here on, GetDownload counts go to this account.
        lastSignedInId = a->id;
        return reply("200", "OK", accountData(*a));
    }
    // Only checks that the name exists; nothing is changed or sent.
    if (f == QLatin1String("ForgotPassword")) {
        if (!accountByName(r.field("Username")))
            return reply("307", "No account with this e-mail address.");
        return reply("200", "A new password has been sent.");
    }
    // Checks run in order: all eight fields non-blank, then a 32-character password, then a free
    // name. A request with both a blank field and a taken name therefore gets the "fill in"
    // message.
    if (f == QLatin1String("CreateNewAccount")) {
        const QString user = r.field("Username");
        for (const char *name : {"Username", "FN", "LN", "Country", "Question", "Answer", "NewsStore", "NewsOffers"})
            if (r.field(QLatin1String(name)).trimmed().isEmpty())
                return reply("305", "Please fill in every field.");
        if (r.field("Password").size() != 32)
            return reply("305", "Invalid password.");
        if (accountByName(user))
            return reply("305", "An account with this e-mail address exists already.");
        Account a;
        a.id = QString::number(nextAccountId++);
        a.username = user;
        a.digest = r.field("Password").toUpper();
        a.firstName = r.field("FN");
        a.lastName = r.field("LN");
        a.country = r.field("Country");
        a.question = r.field("Question");
        a.answer = r.field("Answer");
        a.newsStore = r.field("NewsStore");
        a.newsOffers = r.field("NewsOffers");
        a.active = false;
        // Six digits: what the program's activation field takes.
        a.activationKey = QString::number(100000 + (seedOf(user) + a.id.toULongLong()) % 900000);
        accounts.append(a);
        // The new id goes in the header's <id> element.
        return reply("200", "Account created. Please check your e-mail for the activation code.", {}, a.id);
    }
    // Only inactive accounts match, so a key that has been used once fails with 311, and an empty
    // key never matches.
    if (f == QLatin1String("ActivateAccount")) {
        const QString key = r.field("ActivationKey");
        for (auto &a : accounts) {
            if (!a.active && !key.isEmpty() && a.activationKey == key) {
                a.active = true;
                return reply("200", "Account activated.");
            }
        }
        return reply("311", "Unknown activation key.");
    }
    if (f == QLatin1String("UpdateAccount")) {
        Account *a = accountById(r.field("ID"));
        if (!a)
            return reply("306", "Unknown account.");
        const QString user = r.field("Username");
        Account *other = accountByName(user);
        // The account may keep its own name, even in another case, since other is then the same
        // account.
        if (user.trimmed().isEmpty() || (other && other != a))
            return reply("306", "This e-mail address cannot be used.");
        if (r.field("Password").size() != 32)
            return reply("306", "Invalid password.");
        a->username = user;
        a->digest = r.field("Password").toUpper();
        a->firstName = r.field("FN");
        a->lastName = r.field("LN");
        a->country = r.field("Country");
        a->question = r.field("Question");
        a->answer = r.field("Answer");
        a->newsStore = r.field("NewsStore");
        a->newsOffers = r.field("NewsOffers");
        return reply("200", "Account updated.");
    }
    // Lists every product in load order, with no filtering.
    if (f == QLatin1String("LoadProduct")) {
        return reply("200", "OK", [this](QXmlStreamWriter &w) {
            for (const Product &p : products) {
                w.writeStartElement("product");
                text(w, "id", p.id);
                text(w, "name", p.name);
                text(w, "company", p.company);
                text(w, "category", p.category);
                text(w, "format", p.format);
                text(w, "price_point", p.pricePoint);
                for (int i = 0; i < 4; ++i)
                    text(w, QStringLiteral("demo%1").arg(i + 1), p.demo[i]);
                text(w, "demodownload", p.demodownload);
                w.writeEndElement();
            }
        });
    }
    // The typed code is trimmed and matched without regard to case, and the first matching code
    // decides. Validation does not mark a code used; redemption does.
    if (f == QLatin1String("ValidateDownloadCode")) {
        const QString typed = r.field("Code").trimmed();
        for (const Code &c : codes) {
            if (c.code.compare(typed, Qt::CaseInsensitive) != 0)
                continue;
            if (c.used && !c.reusable)
                return reply("308", "This download code has been used already.");
            return reply("200", "OK", [&c](QXmlStreamWriter &w) {
                text(w, "code_id", c.id);
                text(w, "type", c.type);
                if (c.type.compare("pp", Qt::CaseInsensitive) == 0) {
                    text(w, "price_point", c.pricePoint);
                    text(w, "company", c.company);
                } else {
                    text(w, "product_id", c.productId);
                }
            });
        }
        return reply("308", "Invalid download code.");
    }
    if (f == QLatin1String("GetFileInfo")) {
        const Product *p = product(r.field("ProductID"));
        if (!p)
            return reply("404", "Unknown product.");
        return reply("200", "OK", [p](QXmlStreamWriter &w) { text(w, "files", QString::number(p->files.size())); });
    }
    // The part number must parse and lie between 1 and the number of parts. The count goes up for
    // every history item of this product in the last signed-in account, so a product redeemed
    // twice counts in both items.
    if (f == QLatin1String("GetDownload")) {
        Product *p = product(r.field("ProductID"));
        bool ok = false;
        const int n = r.field("ProductFile").toInt(&ok);
        if (!p || !ok || n < 1 || n > p->files.size())
            return reply("404", "Unknown file.");
        // Counts go to the account that signed in last: the request names no user.
        for (HistoryItem &h : histories[lastSignedInId])
            if (h.productId == p->id && n <= h.counts.size())
                ++h.counts[n - 1];
        const QString url = fileUrl(*p, n);
        const QString title = QStringLiteral("%1 - Part %2 of %3").arg(p->name).arg(n).arg(p->files.size());
        // Capturing by reference is enough because reply() runs the writer before it returns.
        return reply("200", "OK", [&](QXmlStreamWriter &w) {
            text(w, "url", url);
            text(w, "file", QString::number(n));
            text(w, "title", title);
            text(w, "product_id", p->id);
        });
    }
    // The code is found by its id, not its text; if ids repeat, the last one in the list wins.
    // Each redemption adds a new item with zeroed counts, even for a product already in the
    // history.
    if (f == QLatin1String("InsertIntoDownloadHistory")) {
        const QString userId = r.field("UserID");
        Product *p = product(r.field("ProductID"));
        if (!accountById(userId) || !p)
            return reply("404", "Unknown user or product.");
        const QString codeId = r.field("DownloadCodeID");
        Code *code = nullptr;
        for (auto &c : codes)
            if (c.id == codeId)
                code = &c;
        if (!code || (code->used && !code->reusable))
            return reply("308", "Invalid download code.");
        // Marks the code used so that a non-reusable code fails its next validation and
        // redemption.
        code->used = true;
        HistoryItem h;
        h.productId = p->id;
        h.maxDownloads = p->maxDownloads;
        for (int i = 0; i < p->files.size(); ++i)
            h.counts.append(0);
        histories[userId].append(h);
        redemptions.append({userId, p->id, r.field("DownloadCode"), codeId});
        return reply("200", "OK");
    }
    if (f == QLatin1String("GetDownloadHistory")) {
        const QString userId = r.field("UserID");
        // A copy, so an unknown user gets an empty <data> without any entry being added to
        // histories.
        const QList<HistoryItem> items = histories.value(userId);
        return reply("200", "OK", [&](QXmlStreamWriter &w) {
            for (const HistoryItem &h : items) {
                const Product *p = product(h.productId);
                w.writeStartElement("item");
                text(w, "product_id", h.productId);
                text(w, "name", p ? p->name : QString());
                text(w, "format", p ? p->format : QString());
                QString support = p ? p->supportUrl : QStringLiteral("none");
                support.replace(QLatin1String("{base}"), base());
                text(w, "support_url", support);
                text(w, "url_amount", QString::number(h.counts.size()));
                text(w, "max_downloads", QString::number(h.maxDownloads));
                for (int i = 0; i < h.counts.size(); ++i)
                    text(w, QStringLiteral("download%1_count").arg(i + 1), QString::number(h.counts.at(i)));
                w.writeEndElement();
            }
        });
    }
    // Any other Funct, including an empty one, gets status 400.
    return reply("400", "Unknown operation.");
}

void DevStoreImpl::serveBytes(const httplib::Request &req, httplib::Response &res, QByteArray bytes, const char *type)
{
    // Shared so the provider lambda copies cheaply and the bytes live as long as the library keeps
    // the provider.
    auto data = std::make_shared<QByteArray>(std::move(bytes));
    serveGenerated(req, res, data->size(), type, [data](qint64 offset, char *out, qint64 length) {
        std::memcpy(out, data->constData() + offset, size_t(length));
    });
}

void DevStoreImpl::serveGenerated(const httplib::Request &req, httplib::Response &res, qint64 total, const char *type,
                                  Filler fill)
{
    const size_t size = size_t(total);
    for (const auto &r : req.ranges) {
        // The server library would answer a range past the end with a broken length.
        if (r.first >= 0 && size_t(r.first) >= size) {
            res.status = 416;
            res.set_header("Content-Range", "bytes */" + std::to_string(size));
            return;
        }
    }
    // One buffer per reply, reused across calls and only ever grown.
    auto buffer = std::make_shared<QByteArray>();
    res.set_content_provider(size, type, [this, fill, buffer](size_t offset, size_t length, httplib::DataSink &sink) {
        // Returning false makes the library drop the connection mid-body.
        if (stopping)
            return false;
        const qint64 r = rate;
        // Small pieces keep a throttled rate smooth; unthrottled, big ones keep the store fast.
        const size_t chunk = std::min<size_t>(length, r > 0 ? 16 * 1024 : 1024 * 1024);
        if (r > 0)
            std::this_thread::sleep_for(std::chrono::microseconds(qint64(chunk) * 1000000 / r));
        if (buffer->size() < qsizetype(chunk))
            buffer->resize(qsizetype(chunk));
        fill(qint64(offset), buffer->data(), qint64(chunk));
        if (!sink.write(buffer->constData(), chunk))
            return false;
        fileBytesSent += qint64(chunk);
        return true;
    });
}

// Sends a chunked body with no length. sent counts the bytes already written, so the next byte is
// from + sent, and sink.done() ends the body at total. With from 1000 and total 5000, 4000 bytes
// go out. The caller sets the status and headers.
void DevStoreImpl::serveStreamed(httplib::Response &res, qint64 from, qint64 total, Filler fill)
{
    auto buffer = std::make_shared<QByteArray>();
    res.set_chunked_content_provider("application/octet-stream",
                                     [this, from, total, fill, buffer](size_t sent, httplib::DataSink &sink) {
        if (stopping)
            return false;
        const qint64 at = from + qint64(sent);
        if (at >= total) {
            sink.done();
            return true;
        }
        const qint64 r = rate;
        // The same chunk sizes and throttle as serveGenerated.
        const qint64 chunk = std::min<qint64>(total - at, r > 0 ? 16 * 1024 : 1024 * 1024);
        if (r > 0)
            std::this_thread::sleep_for(std::chrono::microseconds(chunk * 1000000 / r));
        if (buffer->size() < chunk)
            buffer->resize(chunk);
        fill(at, buffer->data(), chunk);
        if (!sink.write(buffer->constData(), size_t(chunk)))
            return false;
        fileBytesSent += chunk;
        return true;
    });
}

// IMF-fixdate, whatever the locale.
static std::string httpDate(qint64 secs)
{
    // Fixed English names, so the header does not depend on the locale; dayOfWeek() counts Monday
    // as 1.
    static const char *const days[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    static const char *const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const QDateTime t = QDateTime::fromSecsSinceEpoch(secs, Qt::UTC);
    char text[32];
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", days[t.date().dayOfWeek() - 1],
                  t.date().day(), months[t.date().month() - 1], t.date().year(), t.time().hour(), t.time().minute(),
                  t.time().second());
    return text;
}

// Streamed sends the whole file chunked with status 200 and ignores ranges. In the other non-Plain
// modes, a single range that starts inside the file gets 206 with a streamed body. PartOverruns
// claims from..end but sends the file from byte 0. PartWithoutETag names the total, and the other
// modes send "*". When no such range applies, the reply is a normal one through serveGenerated.
void DevStoreImpl::serveProductFile(const httplib::Request &req, httplib::Response &res, const QString &productId,
                                    int fileNo, qint64 size)
{
    const int version = fileVersion;
    // Version 0 gives the same bytes as DevStore::fileBytes; with version 1, part 2 is made as if
    // it were part 102.
    const quint64 seed = fileSeed(productId, fileNo + 100 * version);
    const Filler fill = [seed](qint64 offset, char *out, qint64 length) { fillFileBytes(seed, offset, out, length); };
    const auto serving = DevStore::FileServing(int(fileServing));
    // Only a single range with an explicit start counts. Suffix ranges and multiple ranges leave
    // from at -1.
    const qint64 from = req.ranges.size() == 1 && req.ranges.front().first >= 0 ? qint64(req.ranges.front().first) : -1;
    // "v0", "v1" and so on: each file version has its own ETag.
    const std::string etag = "\"v" + std::to_string(version) + '"';
    if (serving == DevStore::FileServing::Streamed) {
        res.status = 200;
        serveStreamed(res, 0, size, fill);
        return;
    }
    if (serving != DevStore::FileServing::Plain && from >= 0 && from < size) {
        res.status = 206;
        if (serving == DevStore::FileServing::PartOverruns) {
            res.set_header("Content-Range", "bytes " + std::to_string(from) + '-' + std::to_string(size - 1) + '/'
                                                + std::to_string(size));
            serveStreamed(res, 0, size, fill);
            return;
        }
        const std::string total = serving == DevStore::FileServing::PartWithoutETag ? std::to_string(size) : "*";
        res.set_header("Content-Range", "bytes " + std::to_string(from) + '-' + std::to_string(size - 1) + '/' + total);
        serveStreamed(res, from, size, fill);
        return;
    }
    // In these two modes the ETag is sent only on the whole-file replies that reach this point.
    if (serving == DevStore::FileServing::PartWithoutETag || serving == DevStore::FileServing::PartWithoutETagOrTotal)
        res.set_header("ETag", etag);
    if (serving == DevStore::FileServing::Plain) {
        // Validators as real servers send them, and If-Range honoured: a range asked for under
        // another version's validator gets the whole file (the library's request is its own).
        const std::string date = httpDate(filesModified + version);
        res.set_header("ETag", etag);
        res.set_header("Last-Modified", date);
        res.set_header("Date", httpDate(QDateTime::currentSecsSinceEpoch()));
        const std::string ifRange = req.get_header_value("If-Range");
        // If-Range must equal the current ETag or date exactly. Otherwise the range list is
        // emptied, serveGenerated sends the whole file with 200, and a client resuming from an old
        // version starts again. The const_cast is needed because the handler gets a const request.
        if (!ifRange.empty() && ifRange != etag && ifRange != date)
            const_cast<httplib::Request &>(req).ranges.clear();
    }
    serveGenerated(req, res, size, "application/octet-stream", fill);
}

void DevStoreImpl::routes()
{
    using httplib::Request;
    using httplib::Response;

    // Runs before routing. A request whose path starts with heldPrefix waits here with no answer
    // until it is released.
    server.set_pre_routing_handler([this](const Request &req, Response &) {
        std::unique_lock lock(holdMutex);
        // rfind(prefix, 0) == 0 is a starts-with test. It is made on the path without the query,
        // while body holds below test the full target.
        if (!heldPrefix.empty() && req.path.rfind(heldPrefix, 0) == 0)
            waitWhileHeld(lock, heldPrefix);
        // Unhandled lets normal routing answer the request once it has been released.
        return httplib::Server::HandlerResponse::Unhandled;
    });
    // The headers go out before the content provider is first asked for the body.
    server.set_post_routing_handler([this](const Request &req, Response &res) {
        {
            std::lock_guard lock(holdMutex);
            // Only bodies set with set_content, held in res.body, can be held; replies already
            // served by a provider pass through untouched.
            if (heldBodyPrefix.empty() || req.target.rfind(heldBodyPrefix, 0) != 0 || res.body.empty())
                return;
        }
        // The body moves into the provider, which serves it from a shared copy.
        auto body = std::make_shared<std::string>(std::move(res.body));
        res.body.clear();
        const std::string type = res.get_header_value("Content-Type");
        // Removed because set_content_provider sets Content-Type again, and the library keeps its
        // headers in a multimap, so the header would otherwise be sent twice.
        res.headers.erase("Content-Type");
        res.set_content_provider(body->size(), type,
                                 [this, body](size_t offset, size_t length, httplib::DataSink &sink) {
                                     // Only the first call waits, so the hold comes once, after
                                     // the headers have gone out and before any body byte.
                                     if (offset == 0) {
                                         std::unique_lock lock(holdMutex);
                                         if (!heldBodyPrefix.empty())
                                             waitWhileHeld(lock, heldBodyPrefix);
                                     }
                                     return !stopping && sink.write(body->data() + offset, length);
                                 });
    });

    // Records and answers the operation under m. With a pace set for this Funct, the reply is cut
    // into ceil(size / pieces) byte pieces with intervalMs before each piece but the first. For
    // 1000 bytes in 3 pieces, 334, 334 and 332 bytes go out.
    auto storeOp = [this](const Request &req, Response &res) {
        const DevStore::Request r = record(req);
        std::lock_guard lock(m);
        requests.append(r);
        const QByteArray body = operation(r);
        const QPair<int, int> pace = replyPaces.value(r.funct);
        if (pace.first <= 0 || body.isEmpty()) {
            res.set_content(body.toStdString(), "text/xml; charset=utf-8");
            return;
        }
        auto data = std::make_shared<QByteArray>(body);
        const size_t piece = (size_t(body.size()) + size_t(pace.first) - 1) / size_t(pace.first);
        const int intervalMs = pace.second;
        res.set_content_provider(size_t(body.size()), "text/xml; charset=utf-8",
                                 [this, data, piece, intervalMs](size_t offset, size_t length, httplib::DataSink &sink) {
                                     if (stopping)
                                         return false;
                                     if (offset > 0)
                                         std::this_thread::sleep_for(std::chrono::milliseconds(intervalMs));
                                     // The library's length may exceed one piece; sending only
                                     // min(length, piece) makes it call again for the rest.
                                     return sink.write(data->constData() + offset, std::min(length, piece));
                                 });
    };
    // Both spellings of the endpoint reach the same handler.
    server.Post("/v1/", storeOp);
    server.Post("/v1", storeOp);

    server.Get("/devstore/instance", [this](const Request &, Response &res) {
        std::lock_guard lock(m);
        if (instance.isEmpty())
            res.status = 404;
        else
            res.set_content(instance.toStdString(), "text/plain");
    });

    // Lists up to 8 products, taking product i * 3 % count. With 5 products, the order is 0, 3, 1,
    // 4, 2.
    server.Get("/", [this](const Request &req, Response &res) {
        std::lock_guard lock(m);
        requests.append(record(req));
        QString html = QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>%1</title></head>"
                                      "<body style=\"font-family:sans-serif\"><h1>%1 sample store</h1>"
                                      "<p>Featured products:</p><ul>")
                           .arg(htmlEscape(homeTitle));
        for (int i = 0; i < products.size() && i < 8; ++i) {
            const Product &p = products.at(i * 3 % products.size());
            html += QStringLiteral("<li><a id=\"cat-%1\" href=\"/catalog.php?page=xyvcatalog&&id=%1\">%2</a></li>")
                        .arg(htmlEscape(p.id), htmlEscape(p.name));
        }
        html += QStringLiteral("</ul><p><a id=\"about\" href=\"/about.html\">About the store</a></p></body></html>");
        res.set_content(html.toStdString(), "text/html; charset=utf-8");
    });
    // Escapes the title but inserts body as HTML, as it is.
    auto page = [this](const QString &title, const QString &body) {
        return QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>%1</title></head>"
                              "<body style=\"font-family:sans-serif\">%2</body></html>")
            .arg(htmlEscape(title), body)
            .toStdString();
    };
    server.Get("/catalog.php", [this, page](const Request &req, Response &res) {
        std::lock_guard lock(m);
        requests.append(record(req));
        res.set_content(page("Catalogue", "<p>Opening the catalogue…</p>"), "text/html; charset=utf-8");
    });
    server.Get("/about.html", [this, page](const Request &req, Response &res) {
        std::lock_guard lock(m);
        requests.append(record(req));
        res.set_content(page("About", "<p>A local store for trying Quillora.</p><p><a href=\"/\">Home</a></p>"),
                        "text/html; charset=utf-8");
    });
    // An unknown product_id gets a 404 page.
    server.Get("/v1/product_info_velline.php", [this, page](const Request &req, Response &res) {
        std::lock_guard lock(m);
        requests.append(record(req));
        const QString id = QString::fromStdString(req.get_param_value("product_id"));
        const Product *p = product(id);
        if (!p) {
            res.status = 404;
            res.set_content(page("Not found", "<p>No such product.</p>"), "text/html; charset=utf-8");
            return;
        }
        QString body = QStringLiteral("<h1 id=\"name\">%1</h1><p id=\"company\">%2</p>"
                                      "<p>Categories: %3</p><p>Formats: %4</p><p>Price point: %5</p>"
                                      "<p>Files: %6</p>"
                                      "<p><a id=\"outside\" href=\"http://www.example.org/maker/%7\">Maker's site</a></p>")
                           .arg(htmlEscape(p->name), htmlEscape(p->company), htmlEscape(p->category),
                                htmlEscape(p->format), htmlEscape(p->pricePoint))
                           .arg(p->files.size())
                           .arg(htmlEscape(p->id));
        res.set_content(page(p->name, body), "text/html; charset=utf-8");
    });
    server.Get(R"(/support/([^/]+))", [this, page](const Request &req, Response &res) {
        std::lock_guard lock(m);
        requests.append(record(req));
        res.set_content(page("Support", QStringLiteral("<h1>Support for product %1</h1>")
                                            .arg(htmlEscape(QString::fromStdString(req.matches[1])))),
                        "text/html; charset=utf-8");
    });
    server.Get("/ThanksWhite/thanks.php", [this, page](const Request &req, Response &res) {
        std::lock_guard lock(m);
        requests.append(record(req));
        res.set_content(page("Thank you", "<h1 id=\"thanks\">Thank you for your purchase!</h1>"
                                          "<p>Your files are on their way.</p>"),
                        "text/html; charset=utf-8");
    });
    // Recorded under m, which is released before serving, so a slow or throttled body does not
    // block other handlers. Demo sounds go only into requests, while downloadsdemo below also goes
    // into fileRequests.
    server.Get(R"(/zandrovex/2-qrx/audiodemos/(.+))", [this](const Request &req, Response &res) {
        const QString name = QString::fromStdString(req.matches[1]);
        {
            std::lock_guard lock(m);
            requests.append(record(req));
        }
        serveBytes(req, res, DevStore::demoWav(name), "audio/wav");
    });
    server.Get(R"(/zandrovex/2-qrx/downloadsdemo/(.+))", [this](const Request &req, Response &res) {
        const QString name = QString::fromStdString(req.matches[1]);
        {
            std::lock_guard lock(m);
            const DevStore::Request r = record(req);
            requests.append(r);
            fileRequests.append(r);
        }
        serveBytes(req, res, DevStore::demoWav(name), "audio/wav");
    });
    // The name must match the product's name for that part exactly, or the reply is 404. The size
    // is read under m, so a later setFileSize does not change a reply already under way.
    server.Get(R"(/files/([^/]+)/(\d+)/([^/]+))", [this](const Request &req, Response &res) {
        const QString pid = QString::fromStdString(req.matches[1]);
        const int n = QString::fromStdString(req.matches[2]).toInt();
        const QString name = QString::fromStdString(req.matches[3]);
        qint64 size = -1;
        {
            std::lock_guard lock(m);
            const DevStore::Request r = record(req);
            requests.append(r);
            fileRequests.append(r);
            const Product *p = product(pid);
            if (p && n >= 1 && n <= p->files.size() && p->files.at(n - 1) == name)
                size = p->fileSize;
        }
        if (size < 0) {
            res.status = 404;
            res.set_content("Not found", "text/plain");
            return;
        }
        serveProductFile(req, res, pid, n, size);
    });
    updateRoutes();
    reportRoutes();
}

// A stalled report waits on reportModeChanged, which releases m, so other handlers go on
// meanwhile. After waking, the reply follows the mode in force then. When stop() wakes it with the
// mode still Stall, the switch falls to the default thank-you.
void DevStoreImpl::reportRoutes()
{
    using httplib::Request;
    using httplib::Response;
    // Read through a content reader: the library refuses form bodies above 8 KiB otherwise.
    server.Post("/services/bugreporter.php", [this](const Request &req, Response &res,
                                                    const httplib::ContentReader &content) {
        std::string body;
        content([&body](const char *data, size_t length) {
            body.append(data, length);
            return true;
        });
        DevStore::Request r = record(req);
        r.body = QByteArray::fromStdString(body);
        r.fields = parseForm(r.body);
        std::unique_lock lock(m);
        requests.append(r);
        reports.append(r.field(QStringLiteral("text")).toUtf8());
        // Keeps only the last 100 report texts.
        while (reports.size() > 100)
            reports.removeFirst();
        if (reportMode == DevStore::ReportMode::Stall) {
            ++stalled;
            reportModeChanged.wait(lock, [this] { return reportMode != DevStore::ReportMode::Stall || stopping; });
            --stalled;
        }
        switch (reportMode) {
        case DevStore::ReportMode::Fail500:
            res.status = 500;
            res.set_content("Internal Server Error", "text/plain");
            break;
        case DevStore::ReportMode::Fail404:
            res.status = 404;
            res.set_content("Not Found", "text/plain");
            break;
        // A content provider without a length makes the library send a chunked body that ends only
        // when the client disconnects.
        case DevStore::ReportMode::Endless:
            // No length: the body goes on until the client hangs up.
            res.set_content_provider("text/plain", [](size_t, httplib::DataSink &sink) {
                static const std::string block(64 * 1024, 'x');
                return sink.write(block.data(), block.size());
            });
            break;
        // Promises 1000 bytes, then returns false on the first call, so the connection closes with
        // no body.
        case DevStore::ReportMode::Cut:
            // Headers promise a body that never comes.
            res.set_content_provider(1000, "text/plain", [](size_t, size_t, httplib::DataSink &) { return false; });
            break;
        default:
            res.set_content("Thank you for your report.", "text/plain");
        }
    });
}

// ---- DevStore ----

DevStore::DevStore() : d(std::make_unique<DevStoreImpl>()) {}

// Stops first, so the listener thread and every handler have finished before DevStoreImpl is
// destroyed.
DevStore::~DevStore() { stop(); }

// Refuses to start while already running. The data is loaded under m, and a failure records its
// kind for startFailure(). Routes are registered before binding, only to 127.0.0.1. Port 0 picks a
// free port. Listening runs on a new thread after the bind, so port() is known once this returns.
bool DevStore::start(quint16 port, const QString &dataFile)
{
    if (d->thread.joinable())
        return false;
    // With no file given, DEVSTORE_DEFAULT_DATA is used.
    const QString file = dataFile.isEmpty() ? QStringLiteral(DEVSTORE_DEFAULT_DATA) : dataFile;
    {
        std::lock_guard lock(d->m);
        if (!d->load(file)) {
            d->startFailure = StartFailure::Data;
            return false;
        }
    }
    d->routes();
    // cpp-httplib's default also sets SO_REUSEPORT, with which a second server of the same user
    // binds a port that is in use and the kernel splits the connections between the two.
    d->server.set_socket_options([](socket_t sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    });
    // bind_to_any_port returns the chosen port, or -1 if binding fails; a fixed port is kept only
    // if its bind succeeds.
    if (port == 0)
        d->port = d->server.bind_to_any_port("127.0.0.1");
    else
        d->port = d->server.bind_to_port("127.0.0.1", port) ? port : -1;
    if (d->port <= 0) {
        d->startFailure = StartFailure::Port;
        return false;
    }
    d->startFailure = StartFailure::None;
    // Blocks in its own thread until server.stop().
    d->thread = std::thread([this] { d->server.listen_after_bind(); });
    return true;
}

DevStore::StartFailure DevStore::startFailure() const { return d->startFailure; }

void DevStore::setInstance(const QString &text)
{
    std::lock_guard lock(d->m);
    d->instance = text;
}

// Each flag is set under the mutex its condition waits with, before notifying, so no waiter can
// test its predicate, miss the flag and then sleep. Connections are ended before server.stop(), so
// handlers blocked reading or writing wake and finish, and the join can then return.
void DevStore::stop()
{
    if (d->thread.joinable()) {
        {
            std::lock_guard lock(d->holdMutex);
            d->stopping = true;
        }
        d->holdChanged.notify_all();
        {
            std::lock_guard lock(d->m);
            d->stopping = true;
            // Also releases a SlowBody installer still waiting for its second half.
            d->installerReleased = true;
        }
        d->reportModeChanged.notify_all();
        d->installerGate.notify_all();
        d->server.endConnections();
        d->server.stop();
        d->thread.join();
    }
}

quint16 DevStore::port() const { return quint16(d->port); }

// The same address as DevStoreImpl::base().
QString DevStore::baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(d->port); }

// Returns a copy, so the caller can read it while requests keep arriving.
QList<DevStore::Request> DevStore::requests() const
{
    std::lock_guard lock(d->m);
    return d->requests;
}

// Searches newest first among requests that carry a Funct. An empty funct matches any store
// operation, and no match gives an empty Request.
DevStore::Request DevStore::lastRequest(const QString &funct) const
{
    std::lock_guard lock(d->m);
    for (auto it = d->requests.crbegin(); it != d->requests.crend(); ++it)
        if (!it->funct.isEmpty() && (funct.isEmpty() || it->funct == funct))
            return *it;
    return {};
}

// Counts the way lastRequest matches: only store operations, and all of them for an empty funct.
int DevStore::requestCount(const QString &funct) const
{
    std::lock_guard lock(d->m);
    int n = 0;
    for (const auto &r : d->requests)
        if (!r.funct.isEmpty() && (funct.isEmpty() || r.funct == funct))
            ++n;
    return n;
}

QList<DevStore::Request> DevStore::fileRequests() const
{
    std::lock_guard lock(d->m);
    return d->fileRequests;
}

// Also clears reports, but not redemptions or any store data.
void DevStore::clearRequests()
{
    std::lock_guard lock(d->m);
    d->requests.clear();
    d->fileRequests.clear();
    d->reports.clear();
}

QList<DevStore::Redemption> DevStore::redemptions() const
{
    std::lock_guard lock(d->m);
    return d->redemptions;
}

QList<QByteArray> DevStore::reports() const
{
    std::lock_guard lock(d->m);
    return d->reports;
}

// Notifies after unlocking, so a woken report handler can take m at once.
void DevStore::setReportMode(ReportMode mode)
{
    {
        std::lock_guard lock(d->m);
        d->reportMode = mode;
    }
    d->reportModeChanged.notify_all();
}

int DevStore::stalledReports() const
{
    std::lock_guard lock(d->m);
    return d->stalled;
}

// Empty for an unknown name and once the account is active.
QString DevStore::activationKey(const QString &username) const
{
    std::lock_guard lock(d->m);
    const Account *a = d->accountByName(username);
    return a && !a->active ? a->activationKey : QString();
}

bool DevStore::isActive(const QString &username) const
{
    std::lock_guard lock(d->m);
    const Account *a = d->accountByName(username);
    return a && a->active;
}

QString DevStore::accountId(const QString &username) const
{
    std::lock_guard lock(d->m);
    const Account *a = d->accountByName(username);
    return a ? a->id : QString();
}

int DevStore::productCount() const
{
    std::lock_guard lock(d->m);
    return int(d->products.size());
}

int DevStore::fileCount(const QString &productId) const
{
    std::lock_guard lock(d->m);
    const Product *p = d->product(productId);
    return p ? int(p->files.size()) : -1;
}

// Empty for an unknown product or a part number outside 1 to the number of parts.
QString DevStore::fileUrl(const QString &productId, int fileNo) const
{
    std::lock_guard lock(d->m);
    const Product *p = d->product(productId);
    return p && fileNo >= 1 && fileNo <= p->files.size() ? d->fileUrl(*p, fileNo) : QString();
}

// -1 in the same cases where fileUrl is empty; otherwise the product's single per-part size.
qint64 DevStore::fileSize(const QString &productId, int fileNo) const
{
    std::lock_guard lock(d->m);
    const Product *p = d->product(productId);
    return p && fileNo >= 1 && fileNo <= p->files.size() ? p->fileSize : -1;
}

// Applies to every part of the product, and only to requests that arrive after it.
void DevStore::setFileSize(const QString &productId, qint64 bytes)
{
    std::lock_guard lock(d->m);
    if (Product *p = d->product(productId))
        p->fileSize = bytes;
}

// Read once per chunk, so a change also affects bodies already under way.
void DevStore::setTransferRate(qint64 bytesPerSecond) { d->rate = bytesPerSecond; }

void DevStore::setFileServing(FileServing serving) { d->fileServing = int(serving); }

// Affects requests that arrive after it; 0 gives the same bytes as fileBytes.
void DevStore::setFileVersion(int version) { d->fileVersion = version; }

qint64 DevStore::fileBytesSent() const { return d->fileBytesSent; }

// Affects only requests that arrive later. Clearing it does not wake requests already held:
// releasePages() does.
void DevStore::holdPages(const QString &pathPrefix)
{
    std::lock_guard lock(d->holdMutex);
    d->heldPrefix = pathPrefix.toStdString();
}

void DevStore::holdPageBodies(const QString &targetPrefix)
{
    std::lock_guard lock(d->holdMutex);
    d->heldBodyPrefix = targetPrefix.toStdString();
}

// Clears both prefixes and wakes every held request.
void DevStore::releasePages()
{
    {
        std::lock_guard lock(d->holdMutex);
        d->heldPrefix.clear();
        d->heldBodyPrefix.clear();
    }
    d->holdChanged.notify_all();
}

int DevStore::heldPages() const
{
    std::lock_guard lock(d->holdMutex);
    return d->heldNow;
}

// The same bytes a version-0 product file is served with. Made in one piece, so the size should
// suit memory.
QByteArray DevStore::fileBytes(const QString &productId, int fileNo, qint64 size)
{
    QByteArray out(size, Qt::Uninitialized);
    fillFileBytes(fileSeed(productId, fileNo), 0, out.data(), size);
    return out;
}

// Any slice equals the matching slice of fileBytes, because each byte depends only on its
// position.
QByteArray DevStore::fileBytesAt(const QString &productId, int fileNo, qint64 offset, qint64 length)
{
    QByteArray out(length, Qt::Uninitialized);
    fillFileBytes(fileSeed(productId, fileNo), offset, out.data(), length);
    return out;
}

// One second of 16-bit mono at 8 kHz, whose pitch, between 220 and 879 Hz, comes from the name;
// the same name always gives the same sound. The 44-byte header plus 16000 sample bytes gives
// 16044 bytes, and the RIFF size field holds 36 + 16000.
QByteArray DevStore::demoWav(const QString &name)
{
    const quint32 rate = 8000;
    const quint32 samples = rate; // one second, mono, 16 bit
    const double freq = 220.0 + double(seedOf(name) % 660);
    QByteArray out;
    out.reserve(44 + samples * 2);
    auto u32 = [&out](quint32 v) {
        char b[4];
        qToLittleEndian(v, b);
        out.append(b, 4);
    };
    auto u16 = [&out](quint16 v) {
        char b[2];
        qToLittleEndian(v, b);
        out.append(b, 2);
    };
    out.append("RIFF");
    u32(36 + samples * 2);
    out.append("WAVEfmt ");
    u32(16);
    u16(1);        // PCM
    u16(1);        // mono
    u32(rate);
    u32(rate * 2); // byte rate
    u16(2);        // block align
    u16(16);       // bits
    out.append("data");
    u32(samples * 2);
    for (quint32 i = 0; i < samples; ++i) {
        // The volume ramps up over the first 400 samples and down over the last 400, 50 ms each.
        const double env = std::min(1.0, std::min(i, samples - i) / 400.0); // no clicks at the ends
        // The peak is 8000 out of 32767, well clear of clipping.
        u16(quint16(qint16(std::lround(8000.0 * env * std::sin(2.0 * M_PI * freq * i / rate)))));
    }
    return out;
}

void DevStore::setRawReply(const QString &funct, const QByteArray &body)
{
    std::lock_guard lock(d->m);
    d->rawReplies.insert(funct, body);
}

void DevStore::clearRawReply(const QString &funct)
{
    std::lock_guard lock(d->m);
    d->rawReplies.remove(funct);
}

// A count of 0 or less removes the pace, and a negative interval counts as 0.
void DevStore::setReplyPace(const QString &funct, int pieces, int intervalMs)
{
    std::lock_guard lock(d->m);
    if (pieces > 0)
        d->replyPaces.insert(funct, {pieces, std::max(0, intervalMs)});
    else
        d->replyPaces.remove(funct);
}

void DevStore::setUpdateVersion(const QString &version)
{
    std::lock_guard lock(d->m);
    d->updateVersion = version;
}

// Always 4096 bytes, seeded by "installer-" plus the offered version as part 1.
QByteArray DevStore::installerBytes() const
{
    std::lock_guard lock(d->m);
    return installerBytesOf(d->updateVersion);
}

// Includes the hop redirects, if any are set, so the address gives the redirect chain.
QString DevStore::installerUrl() const
{
    std::lock_guard lock(d->m);
    return d->base() + d->installerPath(d->updateVersion);
}

QByteArray DevStore::installerBytesOf(const QString &version)
{
    return fileBytes(QStringLiteral("installer-") + version, 1, 4096);
}

// Clears installerReleased, so that a new SlowBody holds its second half again.
void DevStore::setInstallerFault(InstallerFault fault)
{
    std::lock_guard lock(d->m);
    d->installerFault = fault;
    d->installerReleased = false;
}

void DevStore::releaseInstaller()
{
    {
        std::lock_guard lock(d->m);
        d->installerReleased = true;
    }
    d->installerGate.notify_all();
}

void DevStore::setInstallerRedirects(int count)
{
    std::lock_guard lock(d->m);
    d->installerRedirects = count;
}

void DevStore::setFeedRedirects(int count)
{
    std::lock_guard lock(d->m);
    d->feedRedirects = count;
}

void DevStore::setRawFeed(const QByteArray &feed)
{
    std::lock_guard lock(d->m);
    d->rawFeed = feed;
}

QString DevStore::updatePublicKey()
{
    return QString::fromLatin1(kUpdatePublicKey);
}

// Signs with the store's own key; the result checks against updatePublicKey().
QString DevStore::signInstaller(const QByteArray &bytes)
{
    return signEd25519(bytes);
}

// ---- the update feed and its installers ----

QString DevStoreImpl::installerPath(const QString &version) const
{
    // With redirects set, the address goes through /updates/hop/<count>/<name> first.
    const QString name = QStringLiteral("Quillora-%1-installer.bin").arg(version);
    if (installerRedirects > 0)
        return QStringLiteral("/updates/hop/%1/%2").arg(installerRedirects).arg(name);
    return QStringLiteral("/updates/") + name;
}

// Items, oldest first: one without a pubDate, one of the running version, the offered version
// (notes in another language first, then untagged) and a newer one (every notes link tagged).
QByteArray DevStoreImpl::updateFeed()
{
    // A raw feed replaces the generated one completely.
    if (!rawFeed.isEmpty())
        return rawFeed;
    // The namespace of the version and edSignature attributes on each enclosure.
    const char *const ns = "http://www.zandrovex.example/xml-namespaces/updates";
    QByteArray out;
    QXmlStreamWriter w(&out);
    w.setAutoFormatting(true);
    w.writeStartDocument();
    w.writeStartElement("rss");
    w.writeNamespace(ns, "sparkle");
    w.writeAttribute("version", "2.0");
    w.writeStartElement("channel");
    w.writeTextElement("title", "Quillora updates");
    // The WrongDigest and BadSignature faults act only on the offered version's item, hashing or
    // signing the bytes with an "x" appended. The installer served stays the true one, and
    // lengthWin32 keeps its true size.
    auto item = [&](const QString &version, bool withPubDate, const QList<QPair<QString, QString>> &notes) {
        QByteArray bytes = DevStore::installerBytesOf(version);
        QByteArray digestOf = bytes;
        QByteArray signedBytes = bytes;
        const bool offered = version == updateVersion;
        if (offered && installerFault == DevStore::InstallerFault::WrongDigest)
            digestOf += "x";
        if (offered && installerFault == DevStore::InstallerFault::BadSignature)
            signedBytes += "x";
        w.writeStartElement("item");
        w.writeTextElement("title", QStringLiteral("Quillora %1").arg(version));
        // The same fixed date on every dated item.
        if (withPubDate)
            w.writeTextElement("pubDate", "Sun, 13 Dec 2026 10:00:00 +0000");
        for (const auto &n : notes) {
            w.writeStartElement("releaseNotesLink");
            // An empty language leaves the link untagged.
            if (!n.first.isEmpty())
                w.writeAttribute("xml:lang", n.first);
            w.writeCharacters(base() + n.second);
            w.writeEndElement();
        }
        w.writeStartElement("enclosure");
        w.writeAttribute(ns, "version", version);
        w.writeAttribute("urlWin32", base() + installerPath(version));
        w.writeAttribute("lengthWin32", QString::number(bytes.size()));
        w.writeAttribute("MD5Win32", QString::fromLatin1(QCryptographicHash::hash(digestOf, QCryptographicHash::Md5).toHex()));
        w.writeAttribute(ns, "edSignature", signEd25519(signedBytes));
        w.writeAttribute("type", "application/octet-stream");
        w.writeEndElement();
        w.writeEndElement();
    };
    // The oldest item, the one with no pubDate.
    item(QStringLiteral("50.0"), false, {{QString(), QStringLiteral("/updates/notes-50.0.html")}});
    item(updateCurrentVersion, true, {{QString(), QStringLiteral("/updates/notes-%1.html").arg(updateCurrentVersion)}});
    // An empty offered version leaves only the first two items.
    if (!updateVersion.isEmpty()) {
        item(updateVersion, true,
             {{QStringLiteral("de"), QStringLiteral("/updates/notes-%1-de.html").arg(updateVersion)},
              {QString(), QStringLiteral("/updates/notes-%1.html").arg(updateVersion)}});
        // "2.1" becomes "2.1.9".
        const QString newer = QStringLiteral("%1.9").arg(updateVersion);
        item(newer, true,
             {{QStringLiteral("fr"), QStringLiteral("/updates/notes-%1-fr.html").arg(newer)},
              {QStringLiteral("en"), QStringLiteral("/updates/notes-%1.html").arg(newer)}});
    }
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndDocument();
    return out;
}

void DevStoreImpl::updateRoutes()
{
    using httplib::Request;
    using httplib::Response;

    auto serveFeed = [this](Response &res) {
        std::lock_guard lock(m);
        res.set_content(updateFeed().toStdString(), "application/rss+xml");
    };
    // With feedRedirects at 2, the feed address sends to redirect/1, that one to redirect/0, and
    // redirect/0 serves the feed: two redirects in all.
    server.Get("/updates/quillora.xml", [this, serveFeed](const Request &req, Response &res) {
        int hops = 0;
        {
            std::lock_guard lock(m);
            requests.append(record(req));
            hops = feedRedirects;
        }
        if (hops > 0) {
            res.status = 302;
            res.set_header("Location", (base() + QStringLiteral("/updates/redirect/%1").arg(hops - 1)).toStdString());
            return;
        }
        serveFeed(res);
    });
    // /updates/redirect/<n>: n more redirects, then the feed.
    server.Get(R"(/updates/redirect/(\d+))", [this, serveFeed](const Request &req, Response &res) {
        {
            std::lock_guard lock(m);
            requests.append(record(req));
        }
        const int n = std::stoi(req.matches[1]);
        if (n <= 0) {
            serveFeed(res);
            return;
        }
        res.status = 302;
        res.set_header("Location", (base() + QStringLiteral("/updates/redirect/%1").arg(n - 1)).toStdString());
    });
    // The version comes from the path and is escaped before it goes into the title, heading and
    // link.
    server.Get(R"(/updates/notes-([^/]+)\.html)", [this](const Request &req, Response &res) {
        {
            std::lock_guard lock(m);
            requests.append(record(req));
        }
        const QString version = htmlEscape(QString::fromStdString(req.matches[1]));
        const QString html = QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Quillora %1</title></head>"
                                            "<body style=\"font-family:sans-serif\"><h1 id=\"version\">Quillora %1</h1>"
                                            "<ul><li>Faster downloads.</li></ul>"
                                            "<p><a id=\"more\" href=\"http://www.example.org/quillora/%1\">More</a></p>"
                                            "</body></html>").arg(version);
        res.set_content(html.toStdString(), "text/html; charset=utf-8");
    });
    // /updates/hop/<n>/<name>: n more redirects, then the installer.
    server.Get(R"(/updates/hop/(\d+)/([^/]+))", [this](const Request &req, Response &res) {
        {
            std::lock_guard lock(m);
            requests.append(record(req));
        }
        const int n = std::stoi(req.matches[1]);
        const QString name = QString::fromStdString(req.matches[2]);
        res.status = 302;
        res.set_header("Location", (base() + (n <= 1 ? QStringLiteral("/updates/%1").arg(name)
                                                     : QStringLiteral("/updates/hop/%1/%2").arg(n - 1).arg(name)))
                                       .toStdString());
    });
    // Any version asked for is served, from its own bytes. Faults apply only when the version
    // asked for is the offered one.
    server.Get(R"(/updates/Quillora-([^/]+)-installer\.bin)", [this](const Request &req, Response &res) {
        DevStore::InstallerFault fault;
        QString version;
        {
            std::lock_guard lock(m);
            requests.append(record(req));
            fault = installerFault;
            version = updateVersion;
        }
        const QString asked = QString::fromStdString(req.matches[1]);
        auto bytes = std::make_shared<QByteArray>(DevStore::installerBytesOf(asked));
        if (asked != version)
            fault = DevStore::InstallerFault::None;
        switch (fault) {
        case DevStore::InstallerFault::NotFound:
            res.status = 404;
            res.set_content("<html><body><h1>Not Found</h1></body></html>", "text/html");
            return;
        case DevStore::InstallerFault::RedirectWithoutLocation:
            res.status = 302;
            res.set_content("Moved", "text/plain");
            return;
        // One byte more than the length given in the feed.
        case DevStore::InstallerFault::WrongLength:
            bytes->append('!');
            break;
        // The length header promises the whole file. The first half is sent, and the next call
        // returns false, closing the connection with the rest unsent.
        case DevStore::InstallerFault::CutConnection: {
            const size_t half = size_t(bytes->size() / 2);
            res.set_content_provider(size_t(bytes->size()), "application/octet-stream",
                                     [bytes, half](size_t offset, size_t, httplib::DataSink &sink) {
                                         if (offset >= half)
                                             return false; // hang up with the rest unsent
                                         return sink.write(bytes->constData() + offset, half - offset);
                                     });
            return;
        }
        // The first half goes at once. The rest waits for releaseInstaller, stop or 30 s,
        // whichever comes first, and is then sent.
        case DevStore::InstallerFault::SlowBody: {
            const size_t half = size_t(bytes->size() / 2);
            res.set_content_provider(size_t(bytes->size()), "application/octet-stream",
                                     [this, bytes, half](size_t offset, size_t, httplib::DataSink &sink) {
                                         if (offset < half)
                                             return sink.write(bytes->constData() + offset, half - offset);
                                         std::unique_lock lock(m);
                                         // The wait releases m, so other handlers run meanwhile,
                                         // and m is unlocked again before the write.
                                         installerGate.wait_for(lock, std::chrono::seconds(30),
                                                                [this] { return installerReleased || stopping.load(); });
                                         lock.unlock();
                                         return sink.write(bytes->constData() + offset, size_t(bytes->size()) - offset);
                                     });
            return;
        }
        default:
            break;
        }
        // Also serves faults with no special body, and every version other than the offered one.
        res.set_content(bytes->toStdString(), "application/octet-stream");
    });
}
