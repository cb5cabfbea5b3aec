// On a screen of two device pixels a point (a desktop at 200 %), the program draws its pictures
// from the files drawn at twice the pixels, at the same size in points as elsewhere.
#include "controls/MyCustomNSScroller.h"
#include "controls/Pictures.h"
#include "core/AppColors.h"
#include "mainwindow/aboutWindow.h"
#include "platform/Bundle.h"
#include "support/AppTestMain.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QtTest>

#include <algorithm>

namespace {

QString twice(const QString &file)
{
    return file.left(file.size() - 4) + QStringLiteral("@2x.png");
}


} // namespace

class tst_pictures2x : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        AppColors::init();
        QCOMPARE(qApp->devicePixelRatio(), 2.0);
    }

    // Every picture, named or a format icon, comes from its file at twice the pixels and keeps
    // its size in points.
    void everyPictureAtTwice()
    {
        const QDir resources(Bundle::resourcesFolder());
        QStringList files = resources.entryList({QStringLiteral("*.png")}, QDir::Files);
        files.removeIf([](const QString &f) { return f.contains(QLatin1Char('@')); });
        QVERIFY(files.size() >= Pictures::count());
        for (const QString &file : std::as_const(files)) {
            const QImage once(resources.filePath(file));
            const QImage sharp(resources.filePath(twice(file)));
            QVERIFY2(!sharp.isNull(), qPrintable(twice(file)));
            QCOMPARE(sharp.size(), once.size() * 2);
            const QPixmap shown = Pictures::sharpest(resources.filePath(file));
            QCOMPARE(shown.devicePixelRatio(), 2.0);
            QCOMPARE(shown.deviceIndependentSize().toSize(), once.size());
        }
        for (int i = 0; i < Pictures::count(); ++i) {
            const QPixmap named = Pictures::pictureAt(i);
            QVERIFY2(named.devicePixelRatio() == 2.0, qPrintable(Pictures::fileNameAt(i)));
            QCOMPARE(named.deviceIndependentSize().toSize(), QImage(resources.filePath(Pictures::fileNameAt(i))).size());
        }
    }

    // The dark scroller's slot is stretched from its picture at twice the pixels by its size in
    // points: a slot taller than the picture's 21 points gets drawn, its ends the picture's own.
    void scrollerSlotInPoints()
    {
        MyCustomNSScroller scroller(0, 0, 15, 300);
        scroller.knobSlotImage = Pictures::CustomNSscrollerDarkKnobSlot();
        QCOMPARE(scroller.knobSlotImage.deviceIndependentSize().toSize(), QSize(15, 21));
        QImage drawn(30, 60, QImage::Format_ARGB32_Premultiplied);
        drawn.setDevicePixelRatio(2);
        drawn.fill(Qt::transparent);
        {
            QPainter g(&drawn);
            scroller.drawKnobSlotInRect(g, QRectF(0, 0, 15, 30), false);
        }
        const QImage sharp = scroller.knobSlotImage.toImage();
        // The first ten points' rows are the picture's, pixel for pixel; the last row too.
        for (int y : {0, 5, 19}) {
            for (int x = 0; x < 30; ++x)
                QCOMPARE(drawn.pixel(x, y), sharp.pixel(x, y));
        }
        for (int x = 0; x < 30; ++x)
            QCOMPARE(drawn.pixel(x, 59), sharp.pixel(x, 41));
    }

    // The About window's logo, as the screen shows it: the sharp picture, pixel for pixel, not
    // the ordinary one stretched.
    void aboutLogoIsSharp()
    {
        aboutWindow *about = aboutWindow::shared();
        about->show();
        QVERIFY(QTest::qWaitForWindowExposed(about));
        const QImage shown = about->Canvas1->grab().toImage().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(shown.size(), QSize(256, 256));
        auto overWhite = [](const QImage &picture) {
            QImage flat(256, 256, QImage::Format_RGB32);
            flat.fill(Qt::white);
            QPainter p(&flat);
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.drawImage(flat.rect(), picture);
            return flat;
        };
        const QDir resources(Bundle::resourcesFolder());
        const QImage sharp = overWhite(QImage(resources.filePath(QStringLiteral("quillora_126@2x.png"))));
        const QImage stretched = overWhite(QImage(resources.filePath(QStringLiteral("quillora_126.png"))));
        QVERIFY(largestDifference(sharp, stretched) > 40); // the two can be told apart
        QVERIFY2(largestDifference(shown, sharp) <= 2, qPrintable(QString::number(largestDifference(shown, sharp))));
        delete about;
    }
};

int main(int argc, char **argv)
{
    // A desktop at 200 %.
    qputenv("QT_SCALE_FACTOR", "2");
    return execInApp<tst_pictures2x>(argc, argv);
}

#include "tst_pictures2x.moc"
