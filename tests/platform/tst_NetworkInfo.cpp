#include <QSemaphore>
#include <QTest>

#include "platform/NetworkInfo.h"
#include "support/TestSupport.h"

#include <memory>

// Lookups off the loop. Only numeric addresses and localhost go to the system's resolver (both
// answered on the machine itself); every other name goes to the test's stand-in, so no row
// depends on the site's DNS.
class tst_NetworkInfo : public QObject
{
    Q_OBJECT

    static bool lookupsGone(const QObject &context) { return context.children().isEmpty(); }

private slots:
    void cleanup() { NetworkInfo::setResolverForTests({}); }

    void lookupAnswersOnce_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("standIn");
        QTest::addColumn<bool>("resolved");
        QTest::addColumn<QString>("asked"); // what the stand-in is asked
        QTest::newRow("numeric address") << "127.0.0.1" << false << true << "";
        QTest::newRow("localhost") << "localhost" << false << true << "";
        QTest::newRow("empty") << "" << false << false << "";
        QTest::newRow("unknown name") << "no-such-host.invalid" << true << false << "no-such-host.invalid";
        QTest::newRow("host with port is no name, never asked") << "127.0.0.1:8080" << true << false << "";
        QTest::newRow("international name asked in ASCII") << QString::fromUtf8("b\u00fccher.example") << true
                                                           << false << "xn--bcher-kva.example";
    }

    void lookupAnswersOnce()
    {
        QFETCH(QString, host);
        QFETCH(bool, standIn);
        QFETCH(bool, resolved);
        QFETCH(QString, asked);
        if (standIn)
            useTestResolver();
        const qsizetype before = namesLookedUp().size();
        QObject context;
        QList<bool> answers;
        NetworkInfo::lookupHost(host, 5000, &context, [&answers](bool ok) { answers << ok; });
        QVERIFY(answers.isEmpty()); // never answered from inside the call
        QTRY_COMPARE_WITH_TIMEOUT(answers.size(), 1, kSlowStepMs);
        QCOMPARE(answers.first(), resolved);
        // Once the lookup's watch is gone, nothing is left that could answer again.
        QTRY_VERIFY_WITH_TIMEOUT(lookupsGone(context), kSlowStepMs);
        QCOMPARE(answers.size(), 1);
        QCOMPARE(namesLookedUp().mid(before), asked.isEmpty() ? QStringList() : QStringList{asked});
    }

    // A lookup whose context goes while the resolver is still at work never answers: the resolver
    // is held until the context is gone, and the lookup's thread has let go of it before the check.
    void noAnswerAfterContextIsGone()
    {
        auto held = std::make_shared<QSemaphore>();
        auto token = std::make_shared<int>(0);
        NetworkInfo::setResolverForTests([held, token](const QByteArray &) {
            held->acquire();
            return true;
        });
        bool called = false;
        {
            QObject context;
            NetworkInfo::lookupHost(QStringLiteral("example.org"), 200, &context,
                                    [&called](bool) { called = true; });
        }
        NetworkInfo::setResolverForTests({}); // the lookup's thread keeps the only other copy
        held->release();
        QTRY_COMPARE_WITH_TIMEOUT(token.use_count(), 1, kSlowStepMs);
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        QVERIFY(!called);
    }
};

QTEST_GUILESS_MAIN(tst_NetworkInfo)
#include "tst_NetworkInfo.moc"
