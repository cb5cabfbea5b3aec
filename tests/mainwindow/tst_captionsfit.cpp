// Every caption of every window fits the box its layout gives it, drawn in the program's font:
// one-line labels are as wide as their text, multi-line ones as tall as their wrapped text.
#include "account/winAccount.h"
#include "core/App.h"
#include "core/AppColors.h"
#include "core/AppPreferences.h"
#include "mainwindow/aboutWindow.h"
#include "downloads/invalidCodeWindow.h"
#include "downloads/oneProductDownloadWindow.h"
#include "downloads/winAreYouShure.h"
#include "mainwindow/winMain.h"
#include "platform/Dialogs.h"
#include "signin/winForgotPassword.h"
#include "signin/winSignIn.h"
#include "signin/winSignInSuccess.h"
#include "support/SettingsFile.h"

#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

class tst_captionsfit : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Every dialog shown during the run is answered at once with the action button, so no
        // modal dialog raised while a window opens can block the test.
        Dialogs::setTestResponder([](const Dialogs::Shown &) { return int(Dialogs::ActionButton); });
    }

    // The pixel checks below hold only for this font: if the family resolves to another face or
    // size, this fails first rather than as scattered overflows.
    void theProgramDrawsInTheLayoutsFace()
    {
        QCOMPARE(QFontInfo(QApplication::font()).family(), QString("Liberation Sans"));
        QCOMPARE(QApplication::font().pixelSize(), 13);
    }

    void captionsFitTheirBoxes_data()
    {
        QTest::addColumn<QString>("window");
        for (const char *w : {"main", "sign-in", "account", "About", "sign-in success", "password reset",
                              "confirmation", "invalid code", "one product"})
            QTest::newRow(w) << QString(w);
    }
    void captionsFitTheirBoxes()
    {
        QFETCH(QString, window);
        QWidget *w = nullptr;
        if (window == "main")
            w = winMain::shared();
        else if (window == "sign-in")
            w = winSignIn::shared();
        else if (window == "account")
            w = winAccount::shared();
        else if (window == "About")
            w = aboutWindow::shared();
        else if (window == "sign-in success")
            w = winSignInSuccess::shared();
        else if (window == "password reset")
            w = winForgotPassword::shared();
        else if (window == "confirmation")
            w = winAreYouShure::shared();
        else if (window == "invalid code")
            w = invalidCodeWindow::shared();
        else
            w = oneProductDownloadWindow::shared();
        QVERIFY(w);
        // Labels get their laid-out widths only once the window is shown and exposed; measured
        // earlier, they would report pre-layout sizes.
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));

        QStringList tooBig;
        int measured = 0;
        for (QLabel *label : w->findChildren<QLabel *>()) {
            const QString text = label->text();
            // Rich-text labels are skipped because the advance of their raw markup says nothing
            // about the width they draw.
            if (text.trimmed().isEmpty() || label->textFormat() == Qt::RichText)
                continue;
            ++measured;
            const QRect box = label->contentsRect();
            if (label->wordWrap()) {
                // The height the wrapped text needs at the label's current width is compared with
                // the label's full height, e.g. 40 needed in 32 fails.
                const int needed = label->heightForWidth(label->width());
                if (needed > label->height())
                    tooBig << QString("%1 \"%2\": %3 px tall in %4").arg(label->objectName(), text).arg(needed).arg(label->height());
            } else {
                // Single-line text is measured in the label's own font against the contents rect,
                // which excludes frame and margins: 120 px of text in a 110 px box fails.
                const int needed = label->fontMetrics().horizontalAdvance(text);
                if (needed > box.width())
                    tooBig << QString("%1 \"%2\": %3 px wide in %4").arg(label->objectName(), text).arg(needed).arg(box.width());
            }
        }
        // A window whose labels were all skipped would otherwise pass without checking anything.
        QVERIFY(measured > 0);
        QVERIFY2(tooBig.isEmpty(), qPrintable(tooBig.join("; ")));
        w->close();
    }
};

int main(int argc, char **argv)
{
    QTemporaryDir home;
    // Settings are pointed at the temporary directory before the App is built and preferences
    // load; the directory lasts until qExec returns.
    SettingsFile::pointHomeAt(home.path());
    AppColors::init();
    App app(argc, argv);
    app.prefs = new AppPreferences;
    app.prefs->loadPreferences();
    tst_captionsfit t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_captionsfit.moc"
