#include "core/Parser.h"

#include "core/App.h"
#include "core/AppPreferences.h"
#include "core/CoreEvents.h"
#include "core/DownloadCode.h"
#include "core/Helper.h"
#include "core/HistoryRecord.h"
#include "core/ProductRecord.h"
#include "core/ReplyReader.h"
#include "core/User.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <atomic>
#include <map>
#include <optional>
#include <vector>

namespace Parser {

namespace {


using ReplyReader::Node;
using ReplyReader::child;
using ReplyReader::textOf;

struct Reply {
    ReplyReader::Reply read;
    const Node *header() const { return read.header ? &*read.header : nullptr; }
    const Node *data() const { return read.data ? &*read.data : nullptr; }
};

// Answers a read reply only for a readable "200".
std::optional<Reply> withStatus200(std::optional<ReplyReader::Reply> read)
{
    if (!read || !ReplyReader::hasStatus200(*read))
        return std::nullopt;
    return Reply{std::move(*read)};
}

// Reads the reply and checks the status. A sink takes the data's children as they are read
// (list replies), so the reply is never held whole. Raw bytes, so that the reply's own encoding
// declaration is what decodes it.
std::optional<Reply> open(const QByteArray &bytes, qint64 maxBytes, const ReplyReader::DataChildSink &sink = {})
{
    return withStatus200(ReplyReader::read(bytes, maxBytes, sink));
}

std::optional<QStringList> dataTexts(const Reply &r, int n)
{
    return ReplyReader::dataTexts(r.read, n);
}

QString setting(const QString &key)
{
    const App *app = App::instance();
    return app && app->prefs ? app->prefs->getPrefItem(key) : QString();
}

bool parseAccount(const Reply &r, const QString &digest)
{
    const std::optional<QStringList> t = dataTexts(r, 9);
    if (!t)
        return false;
    User::ID = t->at(0);
    User::FirstName = t->at(1);
    User::LastName = t->at(2);
    User::Username = t->at(3);
    User::Country = t->at(4);
    User::Question = t->at(5);
    User::Answer = t->at(6);
    User::NewsStore = t->at(7);
    User::NewsOffers = t->at(8);
    User::Password = digest;
    User::isSignIn = true;
    return true;
}

bool parseLoginMessage(const Reply &r, const StoreRequest &sent)
{
    return parseAccount(r, sent.value(QStringLiteral("Password")));
}

bool parseAutoLoginMessage(const Reply &r, const StoreRequest &sent)
{
    return parseAccount(r, sent.isEmpty() ? setting(QStringLiteral("password")) : sent.value(QStringLiteral("Password")));
}

bool parseCreateNewAccountMessage(const Reply &r, const StoreRequest &sent)
{
    const std::optional<QString> id = textOf(child(r.header(), 2));
    if (!id)
        return false;
    User::ID = *id;
    User::takeSentDetails(sent);
    User::Password = sent.value(QStringLiteral("Password"));
    if (App *app = App::instance(); app && app->prefs) {
        app->prefs->updatePrefItem(QStringLiteral("username"), User::Username);
        app->prefs->updatePrefItem(QStringLiteral("password"), User::Password);
    }
    User::NewsStore = sent.value(QStringLiteral("NewsStore"));
    User::NewsOffers = sent.value(QStringLiteral("NewsOffers"));
    return true;
}

// Delivery: the records leave the parser only through CoreEvents, which the lists' windows follow:
// one by one, and the same records as one batch.
void deliverProducts(QList<std::shared_ptr<ProductRecord>> records)
{
    CoreEvents &events = CoreEvents::instance();
    for (const std::shared_ptr<ProductRecord> &r : std::as_const(records))
        emit events.productArrived(r);
    emit events.productsArrived(records);
}

// One product: an entry per child node, its text or empty; hasCat and hasFormat as found.
std::shared_ptr<ProductRecord> productRecord(const Node &product)
{
    // Made here, on a reader thread: the texts the list filters by are shared and folded now,
    // so the loop only appends the finished record.
    auto record = std::make_shared<ProductRecord>();
    bool cat = false, format = false;
    for (const Node &c : product.children) {
        if (c.children.isEmpty()) {
            record->setValue(c.name, QString());
            continue;
        }
        record->setValue(c.name, *textOf(&c));
        if (!cat && c.name.compare(QLatin1String("category"), Qt::CaseInsensitive) == 0) {
            record->setValue(QStringLiteral("hasCat"), QStringLiteral("yes"));
            cat = true;
        }
        if (!format && c.name.compare(QLatin1String("format"), Qt::CaseInsensitive) == 0) {
            record->setValue(QStringLiteral("hasFormat"), QStringLiteral("yes"));
            format = true;
        }
    }
    if (!cat)
        record->setValue(QStringLiteral("hasCat"), QStringLiteral("no"));
    if (!format)
        record->setValue(QStringLiteral("hasFormat"), QStringLiteral("no"));
    record->squeeze();
    return record;
}

bool parseCheckCode(const Reply &r)
{
    const std::optional<QStringList> t = dataTexts(r, 2);
    if (!t)
        return false;
    const QString type = t->at(1);
    const bool pp = type.compare(QLatin1String("pp"), Qt::CaseInsensitive) == 0;
    const bool sp = type.compare(QLatin1String("sp"), Qt::CaseInsensitive) == 0;
    QString third;
    if (pp || sp) {
        const std::optional<QString> v = textOf(child(r.data(), 2));
        if (!v)
            return false;
        third = *v;
    }
    DownloadCode::codeID = t->at(0);
    DownloadCode::codeType = pp ? QStringLiteral("pp") : sp ? QStringLiteral("sp") : QStringLiteral("none");
    DownloadCode::pricePoint = pp ? third : QString();
    DownloadCode::productID = sp ? third : QString();
    return true;
}

// One history item: an entry per child with content.
std::shared_ptr<HistoryRecord> historyRecord(const Node &item)
{
    auto record = std::make_shared<HistoryRecord>();
    for (const Node &c : item.children)
        if (!c.children.isEmpty())
            record->setValue(c.name, *textOf(&c));
    return record;
}

bool parseDownloadHistory(QList<std::shared_ptr<HistoryRecord>> &items)
{
    // Records and rows go together, so row i always shows record i.
    emit CoreEvents::instance().historyCleared();
    for (std::shared_ptr<HistoryRecord> &record : items) {
        if (!record->hasKey(QStringLiteral("url_amount")))
            return false; // the items before it stay
        const int files = Helper::countValue(record->value(QStringLiteral("url_amount")), MaxFilesPerProduct);
        for (int n = 1; n <= files; ++n)
            record->setValue(QStringLiteral("progress%1").arg(n), QStringLiteral("n"));
        emit CoreEvents::instance().historyItemArrived(std::move(record));
    }
    return true;
}

// Every core but one: the event loop keeps a core of its own to draw the rows as they come.
int readerThreads()
{
    return std::max(1, QThread::idealThreadCount() - 1);
}

std::optional<QList<std::shared_ptr<ProductRecord>>> readProducts(const QByteArray &bytes)
{
    // A big catalogue is read on every core, each run into its own list.
    std::vector<QList<std::shared_ptr<ProductRecord>>> parts;
    const ReplyReader::Split into{
        [&parts](int n) { parts.assign(size_t(n), {}); },
        [&parts](int part, Node &&product) {
            parts[size_t(part)].append(productRecord(product));
            return true;
        }};
    const std::optional<Reply> r = withStatus200(
        ReplyReader::readSplit(bytes, ReplyReader::maxCatalogueBytes(), readerThreads(), into));
    if (!r || !r->data())
        return std::nullopt;
    QList<std::shared_ptr<ProductRecord>> records;
    qsizetype total = 0;
    for (const auto &part : parts)
        total += part.size();
    records.reserve(total);
    for (auto &part : parts)
        records.append(std::move(part));
    return records;
}

bool dispatch(const QByteArray &bytes, int kind, const StoreRequest &sent)
{
    if (kind < 0 || kind > 8)
        return false;
    if (kind == Products) {
        // The whole reply is read before a record reaches the list: a malformed one changes nothing.
        std::optional<QList<std::shared_ptr<ProductRecord>>> records = readProducts(bytes);
        if (!records)
            return false;
        deliverProducts(std::move(*records));
        return true;
    }
    if (kind == DownloadHistory) {
        QList<std::shared_ptr<HistoryRecord>> items;
        const std::optional<Reply> r = open(bytes, ReplyReader::MaxReplyBytes, [&items](Node &&item) {
            items.append(historyRecord(item));
            return true;
        });
        if (!r || !r->data())
            return false;
        return parseDownloadHistory(items);
    }
    const std::optional<Reply> r = open(bytes, ReplyReader::MaxReplyBytes);
    if (!r)
        return false;
    try {
        switch (kind) {
        case SignIn:
            return parseLoginMessage(*r, sent);
        case CreateAccount:
            return parseCreateNewAccountMessage(*r, sent);
        case AutoLogin:
            return parseAutoLoginMessage(*r, sent);
        case CheckCode:
            return parseCheckCode(*r);
        default: // ForgotPassword, UpdateAccount, Activation: the status is all
            return true;
        }
    } catch (const ReplyReader::Malformed &) {
        return false; // read before anything is set
    }
}

} // namespace

namespace {

// Hands records over in slices of about this long, so the loop keeps drawing and counting time.
constexpr qint64 kSliceNanos = LoopSliceNanos;

void deliverInSlices(std::shared_ptr<QList<std::shared_ptr<ProductRecord>>> records, qsizetype from,
                     QPointer<QObject> context, std::shared_ptr<bool> cancelled, std::function<void(bool)> done)
{
    if (!context || *cancelled)
        return;
    QElapsedTimer slice;
    slice.start();
    qsizetype at = from;
    while (at < records->size() && slice.nsecsElapsed() < kSliceNanos) {
        const qsizetype n = std::min<qsizetype>(ProductBatch, records->size() - at);
        deliverProducts(records->mid(at, n));
        at += n;
        if (!context || *cancelled)
            return; // a handler of the batch asked for a new list
    }
    if (at < records->size()) {
        QTimer::singleShot(0, context, [=] { deliverInSlices(records, at, context, cancelled, done); });
        return;
    }
    records->clear();
    done(true);
}

} // namespace

std::shared_ptr<bool> parseProductListAsync(const QByteArray &reply, QObject *context, std::function<void(bool)> done)
{
    auto cancelled = std::make_shared<bool>(false);
    QPointer<QObject> guard(context);
    QThreadPool::globalInstance()->start([reply, guard, cancelled, done = std::move(done)] {
        std::optional<QList<std::shared_ptr<ProductRecord>>> records;
        try {
            records = readProducts(reply);
        } catch (...) {
            records.reset(); // out of memory, say: a failed reply, not a crash on a worker
        }
        auto shared = records ? std::make_shared<QList<std::shared_ptr<ProductRecord>>>(std::move(*records)) : nullptr;
        // Back on the loop; the application object outlives every window.
        QMetaObject::invokeMethod(QCoreApplication::instance(), [shared, guard, cancelled, done] {
            if (!guard || *cancelled)
                return;
            if (!shared) {
                done(false);
                return;
            }
            deliverInSlices(shared, 0, guard, cancelled, done);
        }, Qt::QueuedConnection);
    });
    return cancelled;
}

namespace {

// Bytes of runs handed to the readers and not read yet, past which the reply waits for them.
constexpr qint64 kMaxUnreadBytes = 4 * 1024 * 1024;

using Records = QList<std::shared_ptr<ProductRecord>>;

} // namespace

// Threads of their own, one fewer than the cores. They run at the loop's own priority: a reader
// set behind the loop waits long for a processor on a busy machine, holding whatever lock it
// holds (its heap's, the pool's, the address space's), and the loop would wait with it.
QThreadPool *catalogueReaders()
{
    static QThreadPool *pool = [] {
        // Goes with the application, which waits for a reading still under way.
        auto *p = new QThreadPool(QCoreApplication::instance());
        p->setMaxThreadCount(readerThreads());
        return p;
    }();
    return pool;
}

struct ProductListStream::State : std::enable_shared_from_this<State> {
    State(QObject *c, std::function<void(bool)> d, std::function<void()> more, qint64 runBytes, qint64 slice)
        : context(c), done(std::move(d)), wantMore(std::move(more)), cutter(ReplyReader::maxCatalogueBytes(), runBytes),
          sliceNanos(slice)
    {
    }

    QPointer<QObject> context;
    std::function<void(bool)> done;
    std::function<void()> wantMore;
    ReplyReader::Cutter cutter;
    // Read by the readers too: a stopped list's runs are not read.
    std::shared_ptr<std::atomic<bool>> stopped = std::make_shared<std::atomic<bool>>(false);
    bool ended = false, failed = false, statusRead = false, paused = false, finished = false;
    int dispatched = 0, nextToHand = 0;
    qint64 unread = 0;
    std::map<int, std::shared_ptr<std::optional<Records>>> readRuns; // read, waiting for their turn
    Records handing;
    qsizetype handAt = 0, handed = 0;
    bool continuing = false;
    // Bytes are taken for about a slice per turn of the loop: a reply that came in all at once
    // would otherwise be copied and cut in one go, megabytes long, with the loop standing still.
    qint64 sliceNanos;
    QElapsedTimer turn;
    bool owed = false;   // the last bytes offered were refused
    bool asking = false; // wantMore is on its way
    std::shared_ptr<bool> wholeLoad;
    std::vector<Records> spent; // handed over, emptied

    bool take(QByteArrayView bytes);
    bool refuse();
    void askForMore();
    void dispatch(QByteArray run);
    void runRead(int run, qint64 bytes, std::shared_ptr<std::optional<Records>> records);
    void pump();
    void complete(bool ok);
};

bool ProductListStream::State::take(QByteArrayView bytes)
{
    if (*stopped || ended || failed || bytes.isEmpty())
        return true; // nothing more is read: the bytes go
    if (unread > kMaxUnreadBytes) {
        paused = true; // asked for again once the readers caught up
        return refuse();
    }
    if (!turn.isValid()) {
        turn.start();
        std::weak_ptr<State> weak = weak_from_this();
        QTimer::singleShot(0, context, [weak] {
            if (const std::shared_ptr<State> self = weak.lock())
                self->turn.invalidate(); // the loop came round
        });
    } else if (wantMore && turn.nsecsElapsed() >= sliceNanos) {
        // The rest after the loop has drawn and counted time (a reader that cannot be asked for
        // more is given everything at once).
        return refuse();
    }
    owed = false;
    QList<QByteArray> runs;
    const ReplyReader::Cutter::State state = cutter.add(bytes, runs);
    if (state == ReplyReader::Cutter::Bad) {
        failed = true;
        return true;
    }
    if (!statusRead && (state == ReplyReader::Cutter::Cutting || state == ReplyReader::Cutter::Suffix)) {
        // The header is in before any product: a reply that is not a "200" hands over nothing.
        statusRead = true;
        bool ok = false;
        try {
            const std::optional<QString> status = ReplyReader::textOf(ReplyReader::child(cutter.header(), 0));
            ok = status && *status == QLatin1String("200");
        } catch (const ReplyReader::Malformed &) {
        }
        if (!ok) {
            failed = true;
            return true;
        }
    }
    for (QByteArray &run : runs)
        dispatch(std::move(run));
    return true;
}

bool ProductListStream::State::refuse()
{
    owed = true;
    askForMore();
    return false;
}

// wantMore once for the bytes refused, from the loop, unless the readers still hold the reply.
void ProductListStream::State::askForMore()
{
    if (asking || paused || !wantMore)
        return;
    asking = true;
    std::weak_ptr<State> weak = weak_from_this();
    // Not from inside take() or a reading: going on may hand more bytes to take() at once.
    QTimer::singleShot(0, context, [weak] {
        const std::shared_ptr<State> self = weak.lock();
        if (!self)
            return;
        self->asking = false;
        if (!*self->stopped)
            self->wantMore();
    });
}

void ProductListStream::State::dispatch(QByteArray run)
{
    const int index = dispatched++;
    const qint64 bytes = run.size();
    unread += bytes;
    std::weak_ptr<State> weak = weak_from_this();
    catalogueReaders()->start([run = std::move(run), index, bytes, weak, stop = stopped]() mutable {
        auto records = std::make_shared<std::optional<Records>>();
        if (!*stop) {
            try {
                Records list;
                if (ReplyReader::readRun(run, [&list](Node &&product) {
                        list.append(productRecord(product));
                        return true;
                    }))
                    *records = std::move(list);
            } catch (...) {
                records->reset(); // out of memory, say: a failed reply, not a crash on a worker
            }
        }
        QCoreApplication *const app = QCoreApplication::instance();
        if (!app)
            return; // the program is ending
        // The loop made the run's bytes and frees them too: a reader that freed them would take
        // the loop's heap lock, and the loop waits whenever a busy machine keeps that reader from
        // its processor. For the same reason no reader trims the heap, which takes every
        // thread's heap lock in turn (and costs more than the reading saves). The call takes
        // the run with it when it runs: Qt lets go of a queued call on the posting thread after
        // waking the loop, and on a busy machine the loop may have run it before then.
        QMetaObject::invokeMethod(app, [weak, index, bytes, records, run = std::move(run)]() mutable {
            const QByteArray readRun = std::move(run);
            if (const std::shared_ptr<State> self = weak.lock())
                self->runRead(index, bytes, records);
        }, Qt::QueuedConnection);
    });
}

void ProductListStream::State::runRead(int run, qint64 bytes, std::shared_ptr<std::optional<Records>> records)
{
    unread -= bytes;
    if (*stopped)
        return;
    readRuns.emplace(run, std::move(records));
    if (paused && unread <= kMaxUnreadBytes / 2) {
        paused = false;
        askForMore();
    }
    pump();
}

void ProductListStream::State::pump()
{
    const std::shared_ptr<State> self = shared_from_this(); // a handler may drop the stream
    QElapsedTimer slice;
    slice.start();
    for (;;) {
        if (*stopped || !context)
            return;
        if (failed) // the rest of a run being handed over goes with the reply
            handing.clear();
        if (handAt < handing.size()) {
            if (slice.nsecsElapsed() >= kSliceNanos) {
                // The rest after the loop has drawn and counted time.
                if (!continuing) {
                    continuing = true;
                    std::weak_ptr<State> weak = self;
                    QTimer::singleShot(0, context, [weak] {
                        if (const std::shared_ptr<State> s = weak.lock()) {
                            s->continuing = false;
                            s->pump();
                        }
                    });
                }
                return;
            }
            const qsizetype n = std::min<qsizetype>(ProductBatch, handing.size() - handAt);
            Records batch = handing.mid(handAt, n);
            handAt += n;
            handed += n;
            deliverProducts(std::move(batch));
            continue;
        }
        handing.clear();
        handAt = 0;
        const auto next = readRuns.find(nextToHand);
        if (next == readRuns.end())
            break;
        const std::shared_ptr<std::optional<Records>> records = next->second;
        readRuns.erase(next);
        ++nextToHand;
        if (!*records)
            failed = true; // a run that does not read: the reply is malformed, the rest is dropped
        else if (!failed) {
            // A reader made this list: its buffer is freed when the reading is over, not while
            // that reader may hold its allocator's lock.
            if (handing.capacity())
                spent.push_back(std::move(handing));
            handing = std::move(**records);
        }
    }
    if (ended && nextToHand == dispatched)
        complete(!failed);
}

void ProductListStream::State::complete(bool ok)
{
    if (finished || *stopped)
        return;
    finished = true;
    readRuns.clear();
    if (context)
        done(ok);
    spent.clear(); // no reader works for this reply any more
}

ProductListStream::ProductListStream(QObject *context, std::function<void(bool)> done, std::function<void()> wantMore,
                                     qint64 runBytes, qint64 sliceNanos)
    : d(std::make_shared<State>(context, std::move(done), std::move(wantMore), runBytes, sliceNanos))
{
}

ProductListStream::~ProductListStream()
{
    stop();
}

bool ProductListStream::take(QByteArrayView bytes)
{
    return d->take(bytes);
}

void ProductListStream::end()
{
    if (*d->stopped || d->ended)
        return;
    d->ended = true;
    // A socket that cannot hold bytes back (the one over its size cap) drops what was refused.
    if (d->owed)
        d->failed = true;
    if (d->failed) {
        d->pump();
        return;
    }
    const ReplyReader::Cutter::State state = d->cutter.finish();
    if (state == ReplyReader::Cutter::Whole) {
        // A reply the cut cannot follow: read whole, as it always could be.
        std::weak_ptr<State> weak = d;
        d->wholeLoad = parseProductListAsync(d->cutter.takeWhole(), d->context, [weak](bool ok) {
            if (const std::shared_ptr<State> self = weak.lock())
                self->complete(ok);
        });
        return;
    }
    if (state == ReplyReader::Cutter::Bad || (!d->statusRead && state != ReplyReader::Cutter::Suffix))
        d->failed = true;
    d->pump();
}

void ProductListStream::stop()
{
    *d->stopped = true;
    if (d->wholeLoad)
        *d->wholeLoad = true;
    d->readRuns.clear();
    d->handing.clear();
    d->spent.clear();
}

qsizetype ProductListStream::handedOver() const
{
    return d->handed;
}

bool parseServerMessage(const QByteArray &reply, int kind, const StoreRequest &sent)
{
    return dispatch(reply, kind, sent);
}

bool parseServerMessage(const char *reply, int kind, const StoreRequest &sent)
{
    const QByteArray bytes(reply);
    return dispatch(bytes, kind, sent);
}

} // namespace Parser
