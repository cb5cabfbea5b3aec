#include "core/Parser.h"

#include "core/App.h"
#include "core/AppPreferences.h"
#include "core/CoreEvents.h"
#include "core/DownloadCode.h"
#include "core/Helper.h"
#include "core/HistoryRecord.h"
#include "core/ProductRecord.h"
#include "core/User.h"

#include <QDomDocument>

#include <optional>

namespace Parser {

namespace {

struct Reply {
    QDomDocument doc;
    QDomNode root, header, status, data;
};

QDomNode child(const QDomNode &node, int i)
{
    return node.isNull() ? QDomNode() : node.childNodes().at(i);
}

// The text of an element: the value of its first child node. nullopt when it has none.
std::optional<QString> textOf(const QDomNode &node)
{
    if (node.isNull() || !node.hasChildNodes())
        return std::nullopt;
    return node.firstChild().nodeValue();
}

// Loads the reply and checks the status. Returns the reply only for a readable "200".
std::optional<Reply> open(const QByteArray &bytes)
{
    Reply r;
    // White-space-only text nodes are dropped by the loader, so indentation never counts as a child.
    // Raw bytes, so that the reply's own encoding declaration is what decodes it.
    const bool ok = bool(r.doc.setContent(bytes));
    if (!ok)
        return std::nullopt;
    r.root = r.doc.documentElement();
    r.header = child(r.root, 0);
    r.status = child(r.header, 0);
    const std::optional<QString> status = textOf(r.status);
    if (!status || *status != QLatin1String("200"))
        return std::nullopt;
    r.data = child(r.root, 1);
    return r;
}

// Texts of data children 0..n-1; nullopt when one is missing or has no text.
std::optional<QStringList> dataTexts(const Reply &r, int n)
{
    if (r.data.isNull())
        return std::nullopt;
    QStringList out;
    const QDomNodeList children = r.data.childNodes();
    for (int i = 0; i < n; ++i) {
        const std::optional<QString> t = textOf(children.at(i));
        if (!t)
            return std::nullopt;
        out << *t;
    }
    return out;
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
    const std::optional<QString> id = textOf(child(r.header, 2));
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

// Delivery: the records leave the parser only through CoreEvents, which the lists' windows follow.
void addProduct(std::shared_ptr<ProductRecord> record)
{
    emit CoreEvents::instance().productArrived(std::move(record));
}

void clearHistory()
{
    emit CoreEvents::instance().historyCleared();
}

void addHistoryItem(std::shared_ptr<HistoryRecord> record)
{
    emit CoreEvents::instance().historyItemArrived(std::move(record));
}

bool parseProductList(const Reply &r)
{
    if (r.data.isNull())
        return false;
    for (QDomNode product = r.data.firstChild(); !product.isNull(); product = product.nextSibling()) {
        auto record = std::make_shared<ProductRecord>();
        record->reserve(16);
        bool cat = false, format = false;
        for (QDomNode c = product.firstChild(); !c.isNull(); c = c.nextSibling()) {
            const QString name = c.nodeName();
            if (!c.hasChildNodes()) {
                record->setValue(name, QString());
                continue;
            }
            record->setValue(name, c.firstChild().nodeValue());
            if (!cat && name.compare(QLatin1String("category"), Qt::CaseInsensitive) == 0) {
                record->setValue(QStringLiteral("hasCat"), QStringLiteral("yes"));
                cat = true;
            }
            if (!format && name.compare(QLatin1String("format"), Qt::CaseInsensitive) == 0) {
                record->setValue(QStringLiteral("hasFormat"), QStringLiteral("yes"));
                format = true;
            }
        }
        if (!cat)
            record->setValue(QStringLiteral("hasCat"), QStringLiteral("no"));
        if (!format)
            record->setValue(QStringLiteral("hasFormat"), QStringLiteral("no"));
        addProduct(std::move(record));
    }
    return true;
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
        const std::optional<QString> v = textOf(child(r.data, 2));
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

bool parseDownloadHistory(const Reply &r)
{
    if (r.data.isNull())
        return false;
    // Records and rows go together, so row i always shows record i.
    clearHistory();
    for (QDomNode item = r.data.firstChild(); !item.isNull(); item = item.nextSibling()) {
        auto record = std::make_shared<HistoryRecord>();
        for (QDomNode c = item.firstChild(); !c.isNull(); c = c.nextSibling())
            if (c.hasChildNodes())
                record->setValue(c.nodeName(), c.firstChild().nodeValue());
        if (!record->hasKey(QStringLiteral("url_amount")))
            return false; // the items before it stay
        const int files = Helper::countValue(record->value(QStringLiteral("url_amount")), MaxFilesPerProduct);
        for (int n = 1; n <= files; ++n)
            record->setValue(QStringLiteral("progress%1").arg(n), QStringLiteral("n"));
        addHistoryItem(std::move(record));
    }
    return true;
}

bool dispatch(const QByteArray &bytes, int kind, const StoreRequest &sent)
{
    if (kind < 0 || kind > 8)
        return false;
    const std::optional<Reply> r = open(bytes);
    if (!r)
        return false;
    switch (kind) {
    case SignIn:
        return parseLoginMessage(*r, sent);
    case Products:
        return parseProductList(*r);
    case CreateAccount:
        return parseCreateNewAccountMessage(*r, sent);
    case AutoLogin:
        return parseAutoLoginMessage(*r, sent);
    case CheckCode:
        return parseCheckCode(*r);
    case DownloadHistory:
        return parseDownloadHistory(*r);
    default: // ForgotPassword, UpdateAccount, Activation: the status is all
        return true;
    }
}

} // namespace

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
