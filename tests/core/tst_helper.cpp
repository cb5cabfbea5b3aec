// The password digest and the service addresses the protocol helpers give.
#include "core/AppColors.h"
#include "core/Helper.h"

#include <QtTest>

class tst_helper : public QObject
{
    Q_OBJECT
private slots:
    // Rows that expect the same digest must hash alike: blanks and tabs at either end make no
    // difference, and an all-blank input matches the empty one, while an inner blank, a change of
    // letter case or a leading line feed each give a different digest.
    void digest_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("digest");
        QTest::newRow("plain") << "demo" << "FE01CE2A7FBAC8FAFAED7C982A04E229";
        QTest::newRow("leading and trailing blanks") << "  demo  " << "FE01CE2A7FBAC8FAFAED7C982A04E229";
        QTest::newRow("tabs") << "\tdemo\t " << "FE01CE2A7FBAC8FAFAED7C982A04E229";
        QTest::newRow("inner blank counts") << "de mo" << "89ECFFB4A253DDD905A3495F999918D9";
        QTest::newRow("letter case counts") << "Demo" << "F0258B6685684C113BAD94D91B8FA02A";
        QTest::newRow("empty") << "" << "D41D8CD98F00B204E9800998ECF8427E";
        QTest::newRow("only blanks") << " \t " << "D41D8CD98F00B204E9800998ECF8427E";
        QTest::newRow("utf-8 bytes") << QString::fromUtf8("pässwörd") << "12841E4BA5E37D2FBFC78458C6714ADE";
        QTest::newRow("line end is not trimmed") << "\ndemo" << "C26F15750AB64A70662132031115A52D";
    }
    void digest()
    {
        QFETCH(QString, text);
        QFETCH(QString, digest);
        const QString got = Helper::CreateMD5Password(text);
        QCOMPARE(got, digest);
        // Besides the exact value, the format is fixed: 32 characters, only digits and upper-case
        // A to F.
        QVERIFY(QRegularExpression("^[0-9A-F]{32}$").match(got).hasMatch());
    }

    void addresses()
    {
        // Set before AppColors::init(); the online address is this value with "/v1/" appended, and
        // the access address must be the same string.
        qputenv("QUILLORA_STORE", "http://127.0.0.1:9");
        AppColors::init();
        QCOMPARE(Helper::createOnlineURL(), QString("http://127.0.0.1:9/v1/"));
        QCOMPARE(Helper::createAccessURL(), Helper::createOnlineURL());
    }
};

QTEST_GUILESS_MAIN(tst_helper)
#include "tst_helper.moc"
