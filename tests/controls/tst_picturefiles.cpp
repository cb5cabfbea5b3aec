/*
 * Checks the committed picture resources rather than the loading code. Every picture the Pictures
 * accessors name must load, several pictures must have the pixel sizes their places show them at,
 * and every product in the development store's data file that lists a format must have a 38 by 38
 * icon. The icon's file name is built from the format text by a rule written out in this test.
 */
#include "controls/Pictures.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

// The committed resources: every named picture loads at the size its users show it in, and every
// format of the local store's data has its icon.
class tst_picturefiles : public QObject
{
    Q_OBJECT
private slots:
    void everyNamedPictureLoads();
    void drawnPicturesFitTheirPlaces_data();
    void drawnPicturesFitTheirPlaces();
    void everyStoreFormatHasAnIcon();
};

void tst_picturefiles::everyNamedPictureLoads()
{
    for (int i = 0; i < Pictures::count(); ++i)
        QVERIFY2(!Pictures::pictureAt(i).isNull(), qPrintable(Pictures::fileNameAt(i)));
}

void tst_picturefiles::drawnPicturesFitTheirPlaces_data()
{
    QTest::addColumn<QPixmap>("picture");
    QTest::addColumn<QSize>("size");
    QTest::newRow("About logo") << Pictures::Qlra_126() << QSize(128, 128);
    QTest::newRow("sign-in logo") << Pictures::Qlra_64() << QSize(64, 64);
    // The accessor's name ends in 35, but the picture it gives is 34 by 34.
    QTest::newRow("small logo") << Pictures::Qlra_35() << QSize(34, 34);
    QTest::newRow("store logo") << Pictures::ZandrovexLogo34x34() << QSize(34, 34);
    QTest::newRow("check") << Pictures::Symbol__Check() << QSize(100, 100);
    QTest::newRow("cancel") << Pictures::button_cancel() << QSize(100, 100);
    QTest::newRow("welcome") << Pictures::XyvIntroHelpImage_Samples() << QSize(1257, 450);
    QTest::newRow("signed in") << Pictures::example_2() << QSize(380, 207);
}

void tst_picturefiles::drawnPicturesFitTheirPlaces()
{
    QFETCH(QPixmap, picture);
    QFETCH(QSize, size);
    QCOMPARE(picture.size(), size);
}

void tst_picturefiles::everyStoreFormatHasAnIcon()
{
    // Icons are looked up in the folder named by QUILLORA_RESOURCES when that is set, and
    // otherwise in the source tree's resources. The data file is always read from the source tree.
    const QString resources = qEnvironmentVariable("QUILLORA_RESOURCES", QStringLiteral(QUILLORA_SOURCE_RESOURCES));
    QFile data(QStringLiteral(QUILLORA_SOURCE_RESOURCES "/../tools/devstore/data.json"));
    QVERIFY(data.open(QIODevice::ReadOnly));
    const QJsonArray products = QJsonDocument::fromJson(data.readAll()).object().value(QStringLiteral("products")).toArray();
    QVERIFY(!products.isEmpty());
    int checked = 0;
    for (const QJsonValue &v : products) {
        const QString format = v.toObject().value(QStringLiteral("format")).toString();
        // A product with no format needs no icon and is passed over. The check at the end fails
        // the test if no product had a format at all.
        if (format.isEmpty())
            continue;
        // Keeps the text before the first comma, turns slashes, ampersands and blanks into
        // underscores, drops dashes and lowers the case. For example, "E-Book/PDF, x" becomes
        // "E-Book_PDF", then "EBook_PDF", then ebook_pdf.png.
        QString name = format.section(QLatin1Char(','), 0, 0);
        name.replace(QLatin1Char('/'), QLatin1Char('_')).replace(QLatin1Char('&'), QLatin1Char('_'));
        name.replace(QLatin1Char(' '), QLatin1Char('_')).remove(QLatin1Char('-'));
        name = name.toLower() + QStringLiteral(".png");
        QPixmap icon(QDir(resources).filePath(name));
        QVERIFY2(!icon.isNull(), qPrintable(name));
        QCOMPARE(icon.size(), QSize(38, 38));
        ++checked;
    }
    QVERIFY(checked > 0);
}

QTEST_MAIN(tst_picturefiles)
#include "tst_picturefiles.moc"
