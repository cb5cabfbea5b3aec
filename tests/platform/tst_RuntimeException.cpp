#include <QTest>

#include "controls/CustomPopUp.h"
#include "platform/RuntimeException.h"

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

    // A checked accessor of the program raises its own type, which a handler of the base still
    // tells apart by type and name, with what went wrong; access within bounds raises nothing.
    void checkedAccessRaisesItsOwnType_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("raised"); // empty: nothing
        QTest::newRow("last row") << 2 << QString();
        QTest::newRow("just past the end") << 3 << QStringLiteral("CustomPopUp.ListIndex 3 of 3 rows");
        QTest::newRow("far past the end") << 1000 << QStringLiteral("CustomPopUp.ListIndex 1000 of 3 rows");
    }
    void checkedAccessRaisesItsOwnType()
    {
        QFETCH(int, row);
        QFETCH(QString, raised);
        CustomPopUp popUp;
        popUp.AddRow(QStringLiteral("All"));
        popUp.AddSeparator();
        popUp.AddRow(QStringLiteral("Drums"));
        popUp.setListIndex(0);
        QString caught;
        try {
            popUp.setListIndex(row);
        } catch (const RuntimeException &e) {
            QVERIFY(dynamic_cast<const OutOfBoundsException *>(&e));
            QCOMPARE(QByteArray(e.typeName()), QByteArray("OutOfBoundsException"));
            caught = e.message();
        }
        QCOMPARE(caught, raised);
        // A row that is not there shows nothing new.
        QCOMPARE(popUp.Text(), raised.isEmpty() ? QStringLiteral("Drums") : QStringLiteral("All"));
    }
};

QTEST_MAIN(tst_RuntimeException)
#include "tst_RuntimeException.moc"
