/*
 * Keeps one product's fields compactly: the own fields' texts sit back to back in one string with
 * end offsets, the repeated fields point into a program-wide table of shared texts, and the
 * arrival order is packed four bits per field. A key outside the fixed set, or a new key spelled
 * differently, moves the record once to a plain TextRecord holding every entry. From then on each
 * call forwards to that TextRecord. share() puts a small per-thread cache in front of the locked
 * table.
 */
#include "core/ProductRecord.h"

#include "core/TextRecord.h"

#include <QHash>
#include <QMutex>
#include <malloc.h>

namespace {

// Indexed by Field, so the order must match the enum. These are the spellings keys() reports and
// makePlain() writes.
const QLatin1StringView kNames[ProductRecord::FieldCount] = {
    QLatin1StringView("id"),      QLatin1StringView("name"),     QLatin1StringView("demo1"),
    QLatin1StringView("demo2"),   QLatin1StringView("demo3"),    QLatin1StringView("demo4"),
    QLatin1StringView("demodownload"), QLatin1StringView("company"), QLatin1StringView("category"),
    QLatin1StringView("format"),  QLatin1StringView("price_point"), QLatin1StringView("hasCat"),
    QLatin1StringView("hasFormat")};

// The field a key names, letter case ignored; -1 for any other key.
int fieldOf(QStringView key)
{
    // The size check is cheap and skips most names before the case-insensitive compare.
    for (int f = 0; f < ProductRecord::FieldCount; ++f)
        if (key.size() == kNames[f].size() && key.compare(kNames[f], Qt::CaseInsensitive) == 0)
            return f;
    return -1;
}

// Case folding with a short way for the usual ASCII text, which folds to lower case.
QString folded(const QString &text)
{
    // Tracks whether any ASCII capital appears. Any character at or above 0x80 hands the whole
    // text to full case folding. Example: "ACME" gives "acme", while "acme" comes back as the same
    // string.
    bool lower = true;
    for (QChar c : text) {
        if (c.unicode() >= 0x80)
            return text.toCaseFolded();
        lower = lower && !(c.unicode() >= 'A' && c.unicode() <= 'Z');
    }
    return lower ? text : text.toLower();
}

QStringList names(const QString &text)
{
    QStringList out;
    // Empty parts are kept, so "a,,b" gives three entries; get() drops the empty ones in pairs.
    for (QStringView part : QStringView(text).split(QLatin1Char(',')))
        out << part.toString();
    return out;
}

// The program's one table of shared texts. A text nobody holds any more leaves it when the table
// has grown, so a store sending ever new values cannot make it grow for good.
class SharedTable
{
public:
    SharedTextRef get(const QString &text)
    {
        QMutexLocker lock(&mutex);
        if (const auto it = table.constFind(text); it != table.constEnd())
            return *it;
        // A reference count of 1 means only the table holds the text. Texts still held by records
        // or by a thread's recent cache survive. The new limit is twice what is left, but at least
        // 4096, so with 5000 left the next sweep comes at 10000.
        if (table.size() >= limit) {
            for (auto it = table.begin(); it != table.end();)
                it = it.value()->ref.loadRelaxed() == 1 ? table.erase(it) : std::next(it);
            limit = std::max<qsizetype>(kFirstLimit, table.size() * 2);
        }
        auto *made = new SharedText;
        made->text = text;
        made->folded = folded(text);
        // Names in pairs: a name is left out with its folded twin, so the two stay aligned.
        const QStringList all = names(text), allFolded = names(made->folded);
        // Bounded by both lists, so an index never runs past either one.
        for (qsizetype i = 0; i < all.size() && i < allFolded.size(); ++i) {
            if (all.at(i).isEmpty())
                continue;
            made->names << all.at(i);
            made->foldedNames << allFolded.at(i);
        }
        made->yes = text.compare(QLatin1String("yes"), Qt::CaseInsensitive) == 0;
        SharedTextRef ref(made);
        table.insert(text, ref);
        return ref;
    }

private:
    static constexpr qsizetype kFirstLimit = 4096;
    QMutex mutex;
    QHash<QString, SharedTextRef> table;
    qsizetype limit = kFirstLimit;
};

SharedTable &sharedTable()
{
    static SharedTable table;
    return table;
}

const SharedTextRef &emptyShared()
{
    static const SharedTextRef empty(new SharedText);
    return empty;
}

size_t blockBytes(const void *p)
{
    // Adds one size_t per block for the allocator's own bookkeeping; null counts as nothing.
    return p ? malloc_usable_size(const_cast<void *>(p)) + sizeof(size_t) : 0;
}

// A text's block; reading the pointer neither detaches nor changes the text.
size_t blockBytes(const QString &text)
{
    return blockBytes(const_cast<QString &>(text).data_ptr().d_ptr());
}

} // namespace

SharedTextRef ProductRecord::share(const QString &text)
{
    // Empty texts never enter the table; they all share one static empty SharedText.
    if (text.isEmpty())
        return emptyShared();
    // The readers of a big catalogue share texts on every core at once: each thread asks the table
    // only for texts it has not met lately.
    thread_local QHash<QString, SharedTextRef> recent;
    if (const auto it = recent.constFind(text); it != recent.constEnd())
        return *it;
    // The cache is emptied whole rather than trimmed, which keeps it at 256 entries at most.
    if (recent.size() >= 256)
        recent.clear();
    SharedTextRef ref = sharedTable().get(text);
    recent.insert(text, ref);
    return ref;
}

ProductRecord::ProductRecord() = default;
ProductRecord::~ProductRecord() = default;

// The plain form is deep-copied, so two copies never share one TextRecord.
ProductRecord::ProductRecord(const ProductRecord &other)
    : own(other.own), ownEnd(other.ownEnd), repeated(other.repeated), order(other.order),
      present(other.present), held(other.held),
      plain(other.plain ? std::make_unique<TextRecord>(*other.plain) : nullptr)
{
}

ProductRecord &ProductRecord::operator=(const ProductRecord &other)
{
    if (this != &other) {
        // Built from a full copy first, so a copy that throws leaves this record unchanged.
        ProductRecord copy(other);
        own = std::move(copy.own);
        ownEnd = copy.ownEnd;
        repeated = std::move(copy.repeated);
        order = copy.order;
        present = copy.present;
        held = copy.held;
        plain = std::move(copy.plain);
    }
    return *this;
}

QStringView ProductRecord::ownView(Field f) const
{
    // Field f runs from the previous field's end to its own. With ownEnd {2,8,...}, Name is
    // own[2,8).
    const quint32 start = f == 0 ? 0 : ownEnd[f - 1];
    return QStringView(own).mid(start, ownEnd[f] - start);
}

void ProductRecord::setOwn(Field f, const QString &value)
{
    const quint32 start = f == 0 ? 0 : ownEnd[f - 1];
    const qsizetype old = qsizetype(ownEnd[f] - start);
    // Only when every later field is empty does f end at own's end. Example: own "12Widget",
    // ownEnd {2,8,8,...}; setting Name to "Gadget2" truncates to 2 and appends, and delta +1 gives
    // ends {2,9,9,...}.
    if (ownEnd[f] == quint32(own.size())) {
        // The usual filling in field order: the text goes on at the end.
        own.truncate(start);
        own.append(value);
    } else {
        own.replace(start, old, value);
    }
    const qint64 delta = qint64(value.size()) - old;
    for (int i = f; i < OwnCount; ++i)
        ownEnd[i] = quint32(qint64(ownEnd[i]) + delta);
}

void ProductRecord::makePlain()
{
    auto entries = std::make_unique<TextRecord>();
    // Replays the fields in arrival order under the store's spellings, then clears the compact
    // state so no field exists in both forms.
    for (int i = 0; i < held; ++i) {
        const Field f = Field((order >> (4 * i)) & 0xF);
        entries->setValue(kNames[f], field(f));
    }
    own = QString();
    ownEnd = {};
    repeated = {};
    order = 0;
    present = 0;
    held = 0;
    plain = std::move(entries);
}

bool ProductRecord::hasKey(const QString &key) const
{
    if (plain)
        return plain->hasKey(key);
    const int f = fieldOf(key);
    return f >= 0 && (present & (1u << f));
}

QString ProductRecord::value(const QString &key) const
{
    return value(key, QString());
}

QString ProductRecord::value(const QString &key, const QString &fallback) const
{
    if (plain)
        return plain->value(key, fallback);
    const int f = fieldOf(key);
    return f >= 0 && (present & (1u << f)) ? field(Field(f)) : fallback;
}

void ProductRecord::setValue(const QString &key, const QString &value)
{
    if (!plain) {
        const int f = fieldOf(key);
        const bool has = f >= 0 && (present & (1u << f));
        // A new key spelled otherwise than the store spells it keeps its own spelling.
        if (f >= 0 && (has || key == kNames[f])) {
            if (!has) {
                // The new field takes the next free nibble; 13 fields of 4 bits need 52 of the 64.
                order |= quint64(f) << (4 * held);
                ++held;
                present |= quint16(1u << f);
            }
            if (f < OwnCount)
                setOwn(Field(f), value);
            else
                repeated[f - OwnCount] = value.isEmpty() ? SharedTextRef() : share(value);
            return;
        }
        makePlain();
    }
    plain->setValue(key, value);
}

bool ProductRecord::remove(const QString &key)
{
    if (plain)
        return plain->remove(key);
    const int f = fieldOf(key);
    if (f < 0 || !(present & (1u << f)))
        return false;
    if (f < OwnCount)
        setOwn(Field(f), QString());
    else
        repeated[f - OwnCount] = SharedTextRef();
    int at = 0;
    // Ends because the present bit guarantees f sits in order.
    while (((order >> (4 * at)) & 0xF) != quint64(f))
        ++at;
    const quint64 below = order & ((quint64(1) << (4 * at)) - 1);
    // Cuts out one nibble. Example: order 0x210 holds fields 0,1,2; removing field 1 (at 1) keeps
    // below 0x0, and 0x210 >> 8 shifted back by 4 gives 0x20, which is fields 0 and 2.
    order = below | ((order >> (4 * (at + 1))) << (4 * at));
    --held;
    present &= quint16(~(1u << f));
    return true;
}

int ProductRecord::count() const
{
    return plain ? plain->count() : held;
}

QStringList ProductRecord::keys() const
{
    if (plain)
        return plain->keys();
    QStringList out;
    for (int i = 0; i < held; ++i)
        out << QString(kNames[(order >> (4 * i)) & 0xF]);
    return out;
}

QString ProductRecord::field(Field f) const
{
    if (plain)
        return plain->value(kNames[f]);
    if (f < OwnCount)
        return ownView(f).toString();
    const SharedTextRef &r = repeated[f - OwnCount];
    return r ? r->text : QString();
}

SharedTextRef ProductRecord::shared(Field f) const
{
    // Own fields are not stored shared, so this goes through share() and can add the text to the
    // table.
    if (f < OwnCount)
        return share(field(f));
    if (plain)
        return share(plain->value(kNames[f]));
    const SharedTextRef &r = repeated[f - OwnCount];
    return r ? r : emptyShared();
}

bool ProductRecord::fieldContains(Field f, QStringView text) const
{
    // Searches the view in place, without building a QString for own fields.
    if (!plain && f < OwnCount)
        return ownView(f).contains(text, Qt::CaseInsensitive);
    if (!plain)
        return shared(f)->text.contains(text, Qt::CaseInsensitive);
    return field(f).contains(text, Qt::CaseInsensitive);
}

void ProductRecord::squeeze()
{
    own.squeeze();
}

size_t ProductRecord::ownBytes() const
{
    size_t bytes = 0;
    // Plain entries count their key, their value and the pair holding them.
    if (!own.isEmpty())
        bytes += blockBytes(own);
    if (plain) {
        bytes += blockBytes(plain.get());
        for (const auto &[k, v] : plain->items())
            bytes += blockBytes(k) + blockBytes(v) + sizeof(QPair<QString, QString>);
    }
    return bytes;
}
