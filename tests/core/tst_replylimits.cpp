// Every store reply, whatever reads it, comes over a real socket from the local store and meets
// the same limits: read at its size cap, failed one byte past it and far past it (the socket cuts
// it there, so a reply of five times the cap is never held whole), read
// at the nesting limit and failed one level deeper, up to a reply that is nothing but nesting.
#include "core/AppColors.h"
#include "core/Parser.h"
#include "core/ReplyReader.h"
#include "core/StoreRequest.h"
#include "devstore/DevStore.h"
#include "downloads/CodeDialogBase.h"
#include "downloads/DownloadJobList.h"
#include "downloads/UrlGetter.h"
#include "downloads/WorkThread.h"
#include "downloads/winDownloadManager.h"
#include "platform/Dialogs.h"
#include "platform/HttpSocket.h"
#include "support/SettingsFile.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QByteArray kHeader = "<header><status>200</status><message>OK</message><id>77</id></header>";

struct Kind {
    const char *funct;
    int parserKind; // -1: read by the download dialogs, not by the parser
    QByteArray data;
};

// A reply each reader takes as a success.
const Kind kKinds[] = {
    {"SignInCustomer", Parser::SignIn,
     "<data><id>1</id><f>A</f><l>B</l><u>a@b.c</u><c>DE</c><q>Q</q><a>A</a><ns>y</ns><no>n</no></data>"},
    {"ForgotPassword", Parser::ForgotPassword, "<data/>"},
    {"LoadProduct", Parser::Products, "<data><product><id>1</id><name>P</name><category>c</category></product></data>"},
    {"CreateNewAccount", Parser::CreateAccount, "<data/>"},
    {"UpdateAccount", Parser::UpdateAccount, "<data/>"},
    {"SignInCustomer", Parser::AutoLogin,
     "<data><id>1</id><f>A</f><l>B</l><u>a@b.c</u><c>DE</c><q>Q</q><a>A</a><ns>y</ns><no>n</no></data>"},
    {"ValidateDownloadCode", Parser::CheckCode, "<data><code>9</code><type>sp</type><product>1</product></data>"},
    {"GetDownloadHistory", Parser::DownloadHistory,
     "<data><item><product_id>1</product_id><name>P</name><url_amount>2</url_amount></item></data>"},
    {"ActivateAccount", Parser::Activation, "<data/>"},
    {"GetFileInfo", -1, "<data><files>2</files></data>"},
    {"GetDownload", -1, "<data><url>%URL%</url><file>1</file><title>T</title><product>1</product></data>"},
};

constexpr qint64 kCatalogueCap = 1024 * 1024; // QUILLORA_CATALOGUE_MAX_MIB=1

qint64 capOf(const QByteArray &funct)
{
    return funct == "LoadProduct" ? kCatalogueCap : ReplyReader::MaxReplyBytes;
}

// Shapes of the reply; the extra part stands after the data, where no reader looks.
enum Shape { AtCap, OverCap, FarOverCap, AtDepthLimit, OneLevelDeeper, NestedToTheCap };

QByteArray reply(const QByteArray &data, Shape shape, qint64 cap)
{
    const QByteArray head = "<reply>" + kHeader + data;
    const QByteArray tail = "</reply>";
    // The root is level 1, so this many levels after the data reach the limit exactly.
    const int atLimit = ReplyReader::MaxDepth - 1;
    auto nested = [](qint64 levels) { return QByteArray("<x>").repeated(levels) + QByteArray("</x>").repeated(levels); };
    switch (shape) {
    case AtCap:
    case OverCap:
    case FarOverCap: {
        const qint64 size = shape == AtCap ? cap : shape == OverCap ? cap + 1 : 5 * cap;
        // One allocation: each row moves up to 40 MB, and on a loaded machine every copy shows.
        QByteArray whole;
        whole.reserve(size);
        return whole.append(head).append(size - head.size() - tail.size(), ' ').append(tail);
    }
    case AtDepthLimit:
        return head + nested(atLimit) + tail;
    case OneLevelDeeper:
        return head + nested(atLimit + 1) + tail;
    case NestedToTheCap:
        return head + nested((cap - head.size() - tail.size()) / 7) + tail;
    }
    return {};
}

} // namespace

class tst_ReplyLimits : public QObject
{
    Q_OBJECT

    QTemporaryDir home;
    DevStore store;

    // The reply to one request, as the program's socket delivers it.
    QByteArray fetch(const QString &funct)
    {
        HttpSocket socket;
        QSignalSpy received(&socket, &HttpSocket::PageReceived);
        StoreRequest(funct).send(&socket);
        if (!received.wait(30000))
            return QByteArray("no reply");
        return received.first().at(3).toByteArray();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(home.isValid());
        SettingsFile::pointHomeAt(home.path());
        qputenv("QUILLORA_CATALOGUE_MAX_MIB", "1");
        QVERIFY(store.start(0));
        qputenv("QUILLORA_STORE", store.baseUrl().toUtf8());
        AppColors::init();
        Dialogs::setTestResponder([](const Dialogs::Shown &) { return 0; });
        qRegisterMetaType<WorkThread *>();
    }

    void cleanup()
    {
        delete winDownloadManager::existing();
        DownloadJobList::instance().clearForTests();
    }

    void everyReplyKind_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("shape");
        QTest::addColumn<bool>("read");
        const struct {
            Shape shape;
            const char *name;
            bool read;
        } shapes[] = {
            {AtCap, "at its size cap", true},
            {OverCap, "one byte over its size cap", false},
            {FarOverCap, "five times its size cap", false},
            {AtDepthLimit, "at the nesting limit", true},
            {OneLevelDeeper, "one level deeper", false},
            {NestedToTheCap, "nested up to its size cap", false},
        };
        for (int k = 0; k < int(std::size(kKinds)); ++k) {
            for (const auto &s : shapes) {
                const QString name = QString::fromLatin1(kKinds[k].funct)
                    + (kKinds[k].parserKind == Parser::AutoLogin ? " (automatic)" : "") + ", " + s.name;
                QTest::newRow(qPrintable(name)) << k << int(s.shape) << s.read;
            }
        }
    }

    void everyReplyKind()
    {
        QFETCH(int, kind);
        QFETCH(int, shape);
        QFETCH(bool, read);
        const Kind &k = kKinds[kind];
        QByteArray data = k.data;
        data.replace("%URL%", store.fileUrl("1", 1).toUtf8());
        const QByteArray body = reply(data, Shape(shape), capOf(k.funct));
        store.setRawReply(k.funct, body);

        if (QByteArray(k.funct) == "GetDownload") {
            auto *getter = new UrlGetter;
            QSignalSpy handled(getter, &UrlGetter::handled);
            getter->request("1", "1");
            QVERIFY(handled.wait(60000));
            auto *job = handled.first().at(0).value<WorkThread *>();
            QCOMPARE(job != nullptr, read);
            QCOMPARE(DownloadJobList::instance().downloadList().size(), read ? 1 : 0);
            if (job)
                QCOMPARE(job->title, QString("T"));
            return;
        }
        const QByteArray got = fetch(k.funct);
        QVERIFY(got.size() <= capOf(k.funct) + 1); // never held whole past the cap
        if (QByteArray(k.funct) == "GetFileInfo") {
            int count = -1;
            QCOMPARE(CodeDialogBase::readFileCount(got, &count), read);
            if (read)
                QCOMPARE(count, 2);
            return;
        }
        QCOMPARE(Parser::parseServerMessage(got, k.parserKind), read);
    }
};

QTEST_MAIN(tst_ReplyLimits)
#include "tst_replylimits.moc"
