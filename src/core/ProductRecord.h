#pragma once
// One catalogue product as the product-list reply gives it: one entry per child element of the
// product ("id", "name", "company", "category", "format", "price_point", "demo1".."demo4",
// "demodownload", empty when the child is empty) plus "hasCat" and "hasFormat" ("yes"/"no").
// Keys compare ignoring letter case and keep their order of arrival. Lists share records through
// ProductList::Record (shared_ptr).
//
// A catalogue holds a hundred thousand of these, so a record with exactly the keys the store
// sends is kept compact: its own texts back to back in one string, and the texts that products
// repeat (company, category, format, price point, the two flags) shared between all records that
// hold them, each folded for the filters once. A record with any other key keeps every entry as
// it came, in a plain keyed list.
#include <QExplicitlySharedDataPointer>
#include <QSharedData>
#include <QString>
#include <QStringList>

#include <array>
#include <memory>

class TextRecord;

// A text that many records hold, with what the catalogue's filters need of it worked out once.
struct SharedText : QSharedData {
    QString text;
    QString folded;              // case-folded, for the filters' tests
    QStringList names;           // the comma-separated names, empty ones left out
    QStringList foldedNames;     // the same, case-folded; element i belongs to names element i
    bool yes = false;            // the text is "yes", letter case ignored
};
using SharedTextRef = QExplicitlySharedDataPointer<const SharedText>;

class ProductRecord
{
public:
    enum Field : quint8 {
        // Texts of the product's own.
        Id, Name, Demo1, Demo2, Demo3, Demo4, DemoDownload,
        // Texts that products repeat, shared.
        Company, Category, Format, PricePoint, HasCat, HasFormat,
        FieldCount
    };

    ProductRecord();
    ~ProductRecord();
    ProductRecord(const ProductRecord &other);
    ProductRecord &operator=(const ProductRecord &other);

    bool hasKey(const QString &key) const;
    // The value under key; empty when there is none.
    QString value(const QString &key) const;
    QString value(const QString &key, const QString &fallback) const;
    // Replaces the value of an existing key (its first spelling stays), else appends the key.
    void setValue(const QString &key, const QString &value);
    bool remove(const QString &key);
    void reserve(int) {}
    int count() const;
    QStringList keys() const;

    // A field's value without a lookup by name; empty when the record has none.
    QString field(Field f) const;
    // The shared form of a repeated field (Company .. HasFormat): never null; empty text when the
    // record has none.
    SharedTextRef shared(Field f) const;

    // Whether a field's value holds the text, letter case ignored; an empty text is in every value.
    bool fieldContains(Field f, QStringView text) const;
    // Gives back the room left over from filling the record.
    void squeeze();

    // The memory this record holds of its own (not the shared texts), as the allocator counts
    // blocks; for the benchmarks.
    size_t ownBytes() const;

    // The shared form of a text, from one table for the whole program.
    static SharedTextRef share(const QString &text);

private:
    static constexpr int OwnCount = Company;

    bool compact() const { return !plain; }
    void makePlain();
    QStringView ownView(Field f) const;
    void setOwn(Field f, const QString &value);

    // Compact form.
    QString own;                            // the own fields' texts back to back
    std::array<quint32, OwnCount> ownEnd{}; // end of each own field's text in own
    std::array<SharedTextRef, FieldCount - OwnCount> repeated;
    quint64 order = 0;                      // fields in order of arrival, 4 bits each
    quint16 present = 0;                    // bit per field held
    quint8 held = 0;                        // number of fields held
    // Plain form: any other key made the record keep all its entries as they came.
    std::unique_ptr<TextRecord> plain;
};
