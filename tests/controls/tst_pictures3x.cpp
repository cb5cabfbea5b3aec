// On a screen of three device pixels a point (a desktop at 300 %), the program draws its pictures
// from the files drawn at three times the pixels, at the same size in points as elsewhere; on
// other screens it takes the twin whose density is nearest.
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
#include <QProcess>
#include <QtTest>

#include <algorithm>

namespace {

// Set in a run at one scale factor: the test starts itself again for each.
constexpr const char *kAtScale = "QUILLORA_PICTURES_AT_SCALE";

QString twin(const QString &file, int ratio)
{
    return ratio == 1 ? file : file.left(file.size() - 4) + QStringLiteral("@%1x.png").arg(ratio);
}


QImage overWhite(const QImage &picture, QSize size)
{
    QImage flat(size, QImage::Format_RGB32);
    flat.fill(Qt::white);
    QPainter p(&flat);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(flat.rect(), picture);
    return flat;
}

} // namespace

// In a process at one scale factor.
class tst_pictures3x : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { AppColors::init(); }

    // Every picture, named or a format icon, is drawn at three times the pixels; on the screen of
    // this run the program shows the twin nearest its density, at the picture's size in points.
    void nearestTwinShown()
    {
        const int expected = qEnvironmentVariableIntValue("QUILLORA_PICTURES_EXPECTED");
        QVERIFY(expected >= 1);
        const QDir resources(Bundle::resourcesFolder());
        QStringList files = resources.entryList({QStringLiteral("*.png")}, QDir::Files);
        files.removeIf([](const QString &f) { return f.contains(QLatin1Char('@')); });
        QVERIFY(files.size() >= Pictures::count());
        for (const QString &file : std::as_const(files)) {
            const QImage once(resources.filePath(file));
            const QImage thrice(resources.filePath(twin(file, 3)));
            QVERIFY2(!thrice.isNull(), qPrintable(twin(file, 3)));
            QCOMPARE(thrice.size(), once.size() * 3);
            const QPixmap shown = Pictures::sharpest(resources.filePath(file));
            QVERIFY2(shown.devicePixelRatio() == expected, qPrintable(file));
            QCOMPARE(shown.deviceIndependentSize().toSize(), once.size());
            QCOMPARE(shown.toImage().convertToFormat(QImage::Format_ARGB32),
                     QImage(resources.filePath(twin(file, expected))).convertToFormat(QImage::Format_ARGB32));
        }
        for (int i = 0; i < Pictures::count(); ++i)
            QVERIFY2(Pictures::pictureAt(i).devicePixelRatio() == expected, qPrintable(Pictures::fileNameAt(i)));
    }

    // The About window's logo as the screen shows it: the twin of this density pixel for pixel,
    // not a thinner one stretched.
    void aboutLogoIsSharp()
    {
        const int expected = qEnvironmentVariableIntValue("QUILLORA_PICTURES_EXPECTED");
        if (qApp->devicePixelRatio() != expected)
            QSKIP("a screen between two densities shows a twin scaled");
        aboutWindow *about = aboutWindow::shared();
        about->show();
        QVERIFY(QTest::qWaitForWindowExposed(about));
        const QImage shown = about->Canvas1->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QSize size(128 * expected, 128 * expected);
        QCOMPARE(shown.size(), size);
        const QDir resources(Bundle::resourcesFolder());
        const QImage sharp = overWhite(QImage(resources.filePath(twin(QStringLiteral("quillora_126.png"), expected))), size);
        for (int thinner = 1; thinner < expected; ++thinner) {
            const QImage stretched = overWhite(QImage(resources.filePath(twin(QStringLiteral("quillora_126.png"), thinner))), size);
            QVERIFY(largestDifference(sharp, stretched) > 40); // the two can be told apart
        }
        QVERIFY2(largestDifference(shown, sharp) <= 2, qPrintable(QString::number(largestDifference(shown, sharp))));
        delete about;
    }
};

// Runs the pictures' test at the scale factors a desktop may set, each in a process of its own.
class tst_pictures3x_scales : public QObject
{
    Q_OBJECT
private slots:
    void atScale_data()
    {
        QTest::addColumn<QString>("scale");
        QTest::addColumn<int>("twin");
        QTest::newRow("1") << "1" << 1;
        QTest::newRow("1.25: the plain one") << "1.25" << 1;
        QTest::newRow("1.5: the denser of two as near") << "1.5" << 2;
        QTest::newRow("2") << "2" << 2;
        QTest::newRow("2.25") << "2.25" << 2;
        QTest::newRow("2.75") << "2.75" << 3;
        QTest::newRow("3") << "3" << 3;
        QTest::newRow("4: the densest there is") << "4" << 3;
    }
    void atScale()
    {
        QFETCH(QString, scale);
        QFETCH(int, twin);
        QProcess run;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_SCALE_FACTOR", scale);
        env.insert(QString::fromLatin1(kAtScale), scale);
        env.insert("QUILLORA_PICTURES_EXPECTED", QString::number(twin));
        run.setProcessEnvironment(env);
        run.setProcessChannelMode(QProcess::MergedChannels);
        run.start(QCoreApplication::applicationFilePath(), {});
        if (!run.waitForFinished(4 * kSlowStepMs)) {
            run.kill();
            run.waitForFinished();
        }
        QVERIFY2(run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0, run.readAll().constData());
    }
};

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet(kAtScale))
        return execInApp<tst_pictures3x>(argc, argv);
    QCoreApplication app(argc, argv);
    tst_pictures3x_scales t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_pictures3x.moc"
