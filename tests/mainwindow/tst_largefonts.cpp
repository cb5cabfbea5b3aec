// Under a desktop font of 20 points the texts that take the system font grow, and their places
// with them: no caption, button or field text is cut, and no two of them overlap.
#include "account/winAccount.h"
#include "core/AppColors.h"
#include "core/User.h"
#include "core/Helper.h"
#include "downloads/winAreYouShure.h"
#include "mainwindow/PagePanel.h"
#include "mainwindow/PaintCanvas.h"
#include "mainwindow/winMain.h"
#include "platform/SystemFont.h"
#include "support/AppTestMain.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScreen>
#include <QTest>

namespace {

struct Shown
{
    QString what;
    QRect place; // in the window
};

// Where a text would be cut: each text control against its own rectangle.
QStringList cutTexts(QWidget *window, QWidget *within, QList<Shown> &places)
{
    QStringList cut;
    auto inWindow = [window](QWidget *w) { return QRect(w->mapTo(window, QPoint(0, 0)), w->size()); };
    for (QWidget *w : within->findChildren<QWidget *>()) {
        if (!w->isVisibleTo(window) || w->window() != window)
            continue;
        const QFontMetrics fm = w->fontMetrics();
        if (auto *label = qobject_cast<QLabel *>(w)) {
            const QString text = label->text();
            if (text.trimmed().isEmpty() || label->textFormat() == Qt::RichText)
                continue;
            places.append({"\"" + text + "\"", inWindow(label)});
            const QRect box = label->contentsRect();
            if (label->wordWrap()) {
                if (label->heightForWidth(label->width()) > label->height())
                    cut << QStringLiteral("\"%1\": %2 px of lines in %3").arg(text).arg(label->heightForWidth(label->width())).arg(label->height());
            } else if (fm.horizontalAdvance(text) > box.width() || fm.height() > box.height()) {
                cut << QStringLiteral("\"%1\": %2 x %3 in %4 x %5").arg(text).arg(fm.horizontalAdvance(text)).arg(fm.height())
                           .arg(box.width()).arg(box.height());
            }
        } else if (auto *button = qobject_cast<QAbstractButton *>(w); button && !button->text().isEmpty()) {
            places.append({"\"" + button->text() + "\"", inWindow(button)});
            // A line of its text, inside a push button's frame.
            const bool push = button->inherits("QPushButton");
            const QRect room = push ? button->rect().adjusted(4, 2, -4, -2) : button->rect();
            const int wide = fm.horizontalAdvance(button->text()) + (push ? 0 : button->iconSize().width() + 8);
            if (wide > room.width() || fm.height() > room.height())
                cut << QStringLiteral("\"%1\": %2 x %3 in %4 x %5").arg(button->text()).arg(wide)
                           .arg(fm.height()).arg(room.width()).arg(room.height());
        } else if (auto *field = qobject_cast<QLineEdit *>(w)) {
            const QString shown = field->text().isEmpty() ? field->placeholderText() : field->text();
            const QString what = "field \"" + shown + "\"";
            places.append({what, inWindow(field)});
            // A placeholder shows as it is, whatever the field hides of a text typed.
            const bool legible = field->text().isEmpty() || field->echoMode() == QLineEdit::Normal;
            if (fm.height() > field->height() || (legible && fm.horizontalAdvance(shown) > field->width() - 4))
                cut << QStringLiteral("%1: %2 x %3 in %4 x %5").arg(what).arg(fm.horizontalAdvance(shown)).arg(fm.height())
                           .arg(field->width()).arg(field->height());
        }
    }
    return cut;
}

} // namespace

class tst_largefonts : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        AppColors::init();
        // The desktop's font, as the toolkit reads it from the desktop at start.
        QApplication::setFont(QFont(QStringLiteral("Liberation Sans"), 20));
        SystemFont::install();
        QCOMPARE(QApplication::font().pixelSize(), 24);
    }

    // The layouts' 13 px stand for a desktop's usual 11 pt; a larger desktop font grows the texts
    // in proportion, a smaller one leaves them.
    void desktopSizeTaken_data()
    {
        QTest::addColumn<qreal>("points");
        QTest::addColumn<int>("pixels");
        QTest::newRow("9 pt") << 9.0 << 13;
        QTest::newRow("usual 11 pt") << 11.0 << 13;
        QTest::newRow("16 pt") << 16.0 << 19;
        QTest::newRow("20 pt") << 20.0 << 24;
    }
    void desktopSizeTaken()
    {
        QFETCH(qreal, points);
        QFETCH(int, pixels);
        QFont desktop(QStringLiteral("Liberation Sans"));
        desktop.setPointSizeF(points);
        QApplication::setFont(desktop);
        SystemFont::install();
        QCOMPARE(QApplication::font().pixelSize(), pixels);
        QCOMPARE(SystemFont::font().pixelSize(), pixels);
    }
    void cleanup()
    {
        QList<QPointer<QWidget>> windows;
        for (QWidget *w : QApplication::topLevelWidgets())
            windows << w;
        for (const QPointer<QWidget> &w : windows)
            delete w.data();
        User::logOutUser();
    }

    void nothingCutOrOverlapping_data()
    {
        QTest::addColumn<QString>("which");
        QTest::newRow("confirmation sheet") << "confirmation sheet";
        QTest::newRow("account") << "account";
        QTest::newRow("main window's download-code row") << "main window";
    }
    void nothingCutOrOverlapping()
    {
        QFETCH(QString, which);
        QApplication::setFont(QFont(QStringLiteral("Liberation Sans"), 20));
        SystemFont::install();
        QWidget *w = nullptr;
        QWidget *within = nullptr;
        if (which == "main window") {
            winMain *main = winMain::shared();
            User::ID = "1001";
            User::Username = "demo";
            User::isSignIn = true;
            main->Event_Open();
            main->show();
            Helper::ShowSignInControls(true);
            main->ppMain->setValue(1);
            w = main;
            within = main->singedInControls;
        } else if (which == "account") {
            User::ID = "1001";
            User::Username = "demo";
            User::isSignIn = true;
            w = winAccount::showPage(0);
        } else {
            w = winAreYouShure::shared();
        }
        QVERIFY(w);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QList<Shown> places;
        const QStringList cut = cutTexts(w, within ? within : w, places);
        QVERIFY(places.size() >= (within ? 1 : 3));
        // The code row gives way to nothing but the list above it.
        if (auto *main = qobject_cast<winMain *>(w)) {
            QVERIFY(main->singedInControls->isVisible());
            const QRect row(main->singedInControls->mapTo(w, QPoint(0, 0)), main->singedInControls->size());
            const QRect list(main->listBorder->mapTo(w, QPoint(0, 0)), main->listBorder->size());
            QVERIFY2(!row.intersects(list), qPrintable(QStringLiteral("row top %1, list bottom %2").arg(row.top()).arg(list.bottom())));
        }
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join("\n")));
        QStringList overlapping;
        for (int i = 0; i < places.size(); ++i)
            for (int j = i + 1; j < places.size(); ++j)
                if (places[i].place.intersects(places[j].place))
                    overlapping << places[i].what + " and " + places[j].what;
        QVERIFY2(overlapping.isEmpty(), qPrintable(overlapping.join("\n")));
        // And the window shows them all.
        for (const Shown &s : std::as_const(places))
            QVERIFY2(QRect(QPoint(0, 0), w->size()).contains(s.place), qPrintable(s.what));
    }
};

int main(int argc, char **argv)
{
    return execInApp<tst_largefonts>(argc, argv);
}

#include "tst_largefonts.moc"
