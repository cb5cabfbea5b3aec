// The country and security-question lists, and how a pop-up menu holds them.
#include "signin/countryList.h"

#include <QComboBox>
#include <QStandardItemModel>
#include <QTest>

class tst_signinlists : public QObject
{
    Q_OBJECT
private slots:
    void countryRowsAreTheFixedList();
    void questionRows();
    void accountArrangementPutsFavouritesInPlace_data();
    void accountArrangementPutsFavouritesInPlace();
    void separatorsKeepTheirTextButCannotBeChosen();
};

void tst_signinlists::countryRowsAreTheFixedList()
{
    const QStringList rows = countryList();
    QCOMPARE(rows.size(), 198);
    QCOMPARE(rows.at(0), QStringLiteral("Select your Country"));
    QCOMPARE(rows.at(1), QStringLiteral("-"));
    QCOMPARE(rows.mid(2, 8), (QStringList{"Australia", "Canada", "France", "Germany", "Japan", "Spain",
                                          "United Kingdom", "United States"}));
    QCOMPARE(rows.at(10), QStringLiteral("-"));
    QCOMPARE(rows.at(11), QStringLiteral("Afghanistan"));
    QCOMPARE(rows.at(197), QStringLiteral("Zimbabwe"));
    // the fixed order is kept, not re-sorted
    const int kitts = rows.indexOf(QStringLiteral("St Kitts & Nevis"));
    QVERIFY(kitts > 0);
    QCOMPARE(rows.at(kitts + 1), QStringLiteral("St Lucia"));
    QCOMPARE(rows.at(kitts + 2), QStringLiteral("Saint Vincent & the Grenadines"));
    QCOMPARE(rows.at(kitts + 3), QStringLiteral("Samoa"));
    // each name once; names with a comma or braces stay one row
    QCOMPARE(rows.count(QStringLiteral("Germany")), 1);
    QCOMPARE(rows.count(QStringLiteral("Myanmar, {Burma}")), 1);
    QCOMPARE(rows.count(QStringLiteral("Congo {Democratic Rep}")), 1);
    const QStringList names = rows.mid(2, 8) + rows.mid(11);
    QCOMPARE(QSet<QString>(names.begin(), names.end()).size(), 195);
    for (const QString &r : rows) {
        QVERIFY2(!r.trimmed().isEmpty() && r == r.trimmed(), qPrintable(r));
        for (QChar c : r)
            QVERIFY2(c.unicode() < 128, qPrintable(r));
    }
}

void tst_signinlists::questionRows()
{
    const QStringList rows = questionList();
    QCOMPARE(rows.size(), 15);
    QCOMPARE(rows.at(0), QStringLiteral("Select one question"));
    QCOMPARE(rows.at(4), QStringLiteral("What street did you live on in forth grade?"));
    QCOMPARE(rows.at(5), QStringLiteral("What is your oldest sibling's birthday month and year? (e.g., January 1980)"));
    QCOMPARE(rows.at(9),
             QStringLiteral("What was your childhood phone number including area code? (e.g., 000-000-0000)"));
    QCOMPARE(rows.at(14), QStringLiteral("In what town was your first job?"));
}

void tst_signinlists::accountArrangementPutsFavouritesInPlace_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    QTest::newRow("Australia") << "Australia" << "Armenia" << "Austria";
    QTest::newRow("Canada") << "Canada" << "Cameroon" << "Cape Verde";
    QTest::newRow("France") << "France" << "Finland" << "Gabon";
    QTest::newRow("Germany") << "Germany" << "Georgia" << "Ghana";
    QTest::newRow("Japan") << "Japan" << "Jamaica" << "Jordan";
    QTest::newRow("Spain") << "Spain" << "South Africa" << "Sri Lanka";
    QTest::newRow("United Kingdom") << "United Kingdom" << "United Arab Emirates" << "United States";
    QTest::newRow("United States") << "United States" << "United Kingdom" << "Uruguay";
}

void tst_signinlists::accountArrangementPutsFavouritesInPlace()
{
    QFETCH(QString, name);
    QFETCH(QString, before);
    QFETCH(QString, after);
    const QStringList rows = accountCountryList();
    QCOMPARE(rows.size(), 8 + 1 + 195);
    QCOMPARE(rows.mid(0, 8), countryList().mid(2, 8));
    QCOMPARE(rows.at(8), QStringLiteral("-"));
    const QStringList all = rows.mid(9);
    QCOMPARE(all.count(name), 1);
    const int at = all.indexOf(name);
    QCOMPARE(all.at(at - 1), before);
    QCOMPARE(all.at(at + 1), after);
    QVERIFY(!rows.contains(QStringLiteral("Select your Country")));
}

void tst_signinlists::separatorsKeepTheirTextButCannotBeChosen()
{
    QComboBox pm;
    fillPopUpRows(&pm, countryList());
    QCOMPARE(pm.count(), 198);
    QCOMPARE(pm.currentIndex(), 0);
    QCOMPARE(pm.itemText(1), QStringLiteral("-"));
    QCOMPARE(pm.itemText(10), QStringLiteral("-"));
    auto *model = qobject_cast<QStandardItemModel *>(pm.model());
    QVERIFY(model);
    QVERIFY(!(model->item(1)->flags() & Qt::ItemIsEnabled));
    QVERIFY(!(model->item(1)->flags() & Qt::ItemIsSelectable));
    QVERIFY(model->item(2)->flags() & Qt::ItemIsEnabled);
    // stepping with the keyboard skips the separator rows
    pm.show();
    QVERIFY(QTest::qWaitForWindowExposed(&pm));
    QTest::keyClick(&pm, Qt::Key_Down);
    QCOMPARE(pm.currentIndex(), 2);
    QCOMPARE(pm.currentText(), QStringLiteral("Australia"));
    pm.setCurrentIndex(9);
    QTest::keyClick(&pm, Qt::Key_Down);
    QCOMPARE(pm.currentIndex(), 11);
    QTest::keyClick(&pm, Qt::Key_Up);
    QCOMPARE(pm.currentIndex(), 9);

    QComboBox questions;
    fillPopUpRows(&questions, questionList());
    QCOMPARE(questions.count(), 15);
    QCOMPARE(questions.currentText(), QStringLiteral("Select one question"));
}

QTEST_MAIN(tst_signinlists)
#include "tst_signinlists.moc"
