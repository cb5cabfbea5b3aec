#include <QTest>

#include "platform/NetworkInfo.h"

class tst_NetworkInfo : public QObject
{
    Q_OBJECT
private slots:
    void lookupAnswersOnce_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("resolved");
        QTest::newRow("numeric address") << "127.0.0.1" << true;
        QTest::newRow("localhost") << "localhost" << true;
        QTest::newRow("reserved unknown name") << "no-such-host.invalid" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("host with port is no name") << "127.0.0.1:8080" << false;
    }

    void lookupAnswersOnce()
    {
        QFETCH(QString, host);
        QFETCH(bool, resolved);
        QObject context;
        QList<bool> answers;
        NetworkInfo::lookupHost(host, 5000, &context, [&answers](bool ok) { answers << ok; });
        QVERIFY(answers.isEmpty()); // never answered from inside the call
        QTRY_COMPARE_WITH_TIMEOUT(answers.size(), 1, 6000);
        QCOMPARE(answers.first(), resolved);
        QTest::qWait(100);
        QCOMPARE(answers.size(), 1);
    }

    void noAnswerAfterContextIsGone()
    {
        bool called = false;
        {
            QObject context;
            NetworkInfo::lookupHost(QStringLiteral("localhost"), 200, &context,
                                    [&called](bool) { called = true; });
        }
        QTest::qWait(400);
        QVERIFY(!called);
    }
};

QTEST_GUILESS_MAIN(tst_NetworkInfo)
#include "tst_NetworkInfo.moc"
