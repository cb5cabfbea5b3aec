#include <QDomDocument>
#include <QTest>

#include "platform/RuntimeException.h"
#include "platform/Xml.h"

class tst_RuntimeException : public QObject
{
    Q_OBJECT
private slots:
    void familyIsCaughtByBaseAndKeepsItsType()
    {
        try {
            throw KeyNotFoundException(QStringLiteral("no such key"));
        } catch (const RuntimeException &e) {
            QCOMPARE(e.message(), QStringLiteral("no such key"));
            QCOMPARE(QByteArray(e.typeName()), QByteArray("KeyNotFoundException"));
            QVERIFY(dynamic_cast<const KeyNotFoundException *>(&e));
            QCOMPARE(QByteArray(e.what()), QByteArray("no such key"));
        }
    }

    void checkedChildAccess()
    {
        const QDomDocument doc = Xml::parse("<root><header><status>200</status><x/><id>7</id></header><data/></root>");
        const QDomNode root = Xml::firstChild(doc);
        const QDomNode header = Xml::child(root, 0);
        QCOMPARE(Xml::text(Xml::child(header, 0)), QStringLiteral("200"));
        QCOMPARE(Xml::text(Xml::child(Xml::child(header, 2), 0)), QStringLiteral("7"));
        QCOMPARE(Xml::childCount(header), 3);
        QCOMPARE(Xml::firstTextChild(Xml::child(header, 0)), QStringLiteral("200"));
        QCOMPARE(Xml::firstTextChild(Xml::child(header, 1)), QString());

        QVERIFY_THROWS_EXCEPTION(OutOfBoundsException, Xml::child(header, 3));
        QVERIFY_THROWS_EXCEPTION(OutOfBoundsException, Xml::child(header, -1));
        QVERIFY_THROWS_EXCEPTION(OutOfBoundsException, Xml::firstChild(Xml::child(root, 1)));
        QVERIFY_THROWS_EXCEPTION(NilObjectException, Xml::child(QDomNode(), 0));
        QVERIFY_THROWS_EXCEPTION(NilObjectException, Xml::text(QDomNode()));
        QVERIFY_THROWS_EXCEPTION(NilObjectException, Xml::firstTextChild(QDomNode()));
    }

    void notXmlRaisesXmlException_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("html error page") << QByteArray("<html><body>502 Bad Gateway</body>");
        QTest::newRow("text") << QByteArray("Internal Server Error");
    }

    void notXmlRaisesXmlException()
    {
        QFETCH(QByteArray, bytes);
        QVERIFY_THROWS_EXCEPTION(XmlException, Xml::parse(bytes));
    }
};

QTEST_MAIN(tst_RuntimeException)
#include "tst_RuntimeException.moc"
