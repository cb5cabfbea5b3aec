// Every text of the program's windows stays readable under a dark desktop theme and a light one:
// each window is drawn as the user sees it, and for each text (labels, field texts and
// placeholders, buttons and check boxes the theme draws, the menu bar's items, the captions of
// the program's own buttons, tabs and pop-ups in either state, the status line and the drawn
// title) the darkest or lightest ink in its place is measured against the background there, for
// a contrast of 4.5:1.
#include "account/winAccount.h"
#include "core/App.h"
#include "core/AppColors.h"
#include "core/Helper.h"
#include "core/User.h"
#include "controls/CustomButton.h"
#include "controls/CustomPopUp.h"
#include "controls/CustomToggleButton1.h"
#include "controls/CustomWindowFrame.h"
#include "controls/ProgressBarBVK.h"
#include "downloads/invalidCodeWindow.h"
#include "downloads/multipleProductDownloadWindow.h"
#include "downloads/oneProductDownloadWindow.h"
#include "downloads/winAreYouShure.h"
#include "downloads/DownloadJobList.h"
#include "downloads/DownloadListBox.h"
#include "downloads/WorkThread.h"
#include "downloads/winDownloadManager.h"
#include "mainwindow/PagePanel.h"
#include "mainwindow/ProductList.h"
#include "core/ProductRecord.h"
#include "mainwindow/aboutWindow.h"
#include "mainwindow/winMain.h"
#include "signin/winForgotPassword.h"
#include "signin/winSignIn.h"
#include "signin/winSignInSuccess.h"
#include "support/AppTestMain.h"
#include "support/TestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <cmath>

namespace {

double luminance(QRgb c)
{
    auto channel = [](int v) {
        const double s = v / 255.0;
        return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
}

double contrast(QRgb a, QRgb b)
{
    const double la = luminance(a), lb = luminance(b);
    return (qMax(la, lb) + 0.05) / (qMin(la, lb) + 0.05);
}

// A dark theme as a desktop's (Adwaita's dark variant) gives it, and a light one.
QPalette darkTheme()
{
    QPalette p(QColor(0x35, 0x35, 0x35), QColor(0x32, 0x32, 0x32));
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(group, QPalette::WindowText, QColor(0xF0, 0xF0, 0xF0));
        p.setColor(group, QPalette::ButtonText, QColor(0xF0, 0xF0, 0xF0));
        p.setColor(group, QPalette::Text, QColor(0xF7, 0xF7, 0xF7));
        p.setColor(group, QPalette::Base, QColor(0x2D, 0x2D, 0x2D));
        p.setColor(group, QPalette::PlaceholderText, QColor(0xF7, 0xF7, 0xF7));
    }
    p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x91, 0x91, 0x91));
    p.setColor(QPalette::Disabled, QPalette::Text, QColor(0x91, 0x91, 0x91));
    return p;
}

QPalette lightTheme()
{
    return QApplication::style()->standardPalette();
}

struct Text
{
    QString what;
    QRect area; // in the window
};

// Where each text of the window is drawn.
QList<Text> textsOf(QWidget *window)
{
    QList<Text> texts;
    auto inWindow = [window](QWidget *w, QRect r) { return QRect(w->mapTo(window, r.topLeft()), r.size()); };
    for (QWidget *w : window->findChildren<QWidget *>()) {
        if (!w->isVisibleTo(window) || w->window() != window)
            continue;
        const QString name = w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName();
        if (auto *label = qobject_cast<QLabel *>(w)) {
            if (label->text().isEmpty())
                continue;
            QRect r = label->style()->itemTextRect(label->fontMetrics(), label->contentsRect(), int(label->alignment()),
                                                   label->isEnabled(), label->text());
            if (label->wordWrap())
                r = label->contentsRect();
            texts.append({name + " \"" + label->text().left(30) + "\"", inWindow(label, r & label->contentsRect())});
        } else if (auto *field = qobject_cast<QLineEdit *>(w)) {
            const QString shown = field->text().isEmpty() ? field->placeholderText() : field->text();
            if (shown.isEmpty() || field->echoMode() != QLineEdit::Normal)
                continue;
            QRect r = field->rect().adjusted(2, 1, -2, -1);
            r.setWidth(qMin(r.width(), field->fontMetrics().horizontalAdvance(shown) + 6));
            texts.append({name + " \"" + shown + "\"", inWindow(field, r)});
        } else if (auto *box = qobject_cast<QCheckBox *>(w); box && !box->text().isEmpty()) {
            QStyleOptionButton option;
            option.initFrom(box);
            option.text = box->text();
            const QRect r = box->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, box);
            texts.append({name + " \"" + box->text() + "\"", inWindow(box, r)});
        } else if (auto *button = qobject_cast<QPushButton *>(w); button && !button->text().isEmpty()) {
            const QRect r = button->style()->itemTextRect(button->fontMetrics(), button->rect(), Qt::AlignCenter,
                                                          button->isEnabled(), button->text());
            texts.append({name + " \"" + button->text() + "\"", inWindow(button, r)});
        } else if (auto *b = qobject_cast<CustomButton *>(w); b && !b->text.isEmpty()) {
            // Inside the rounded box's outline: the fill and the caption.
            texts.append({name + " \"" + b->text + "\"", inWindow(b, b->rect().adjusted(3, 3, -3, -3))});
        } else if (auto *t = qobject_cast<CustomToggleButton *>(w); t && !t->Text.isEmpty()) {
            texts.append({name + " \"" + t->Text + "\"" + (t->clicked() ? " pressed" : ""),
                          inWindow(t, t->rect().adjusted(3, 3, -3, -3))});
        } else if (auto *pop = qobject_cast<CustomPopUp *>(w); pop && !pop->Text().isEmpty() && pop->ListIndex() >= 0 && pop->RowCount() >= 2) {
            texts.append({name + " \"" + pop->Text() + "\"", inWindow(pop, pop->rect().adjusted(3, 3, -3, -3))});
        } else if (auto *status = qobject_cast<ProgressBarBVK *>(w); status && !status->text().isEmpty()) {
            // The text's run over the bar's fill.
            texts.append({name + " \"" + status->text() + "\"", inWindow(status, QRect(8, 2, 60, 15))});
        } else if (auto *title = qobject_cast<CustomWindowFrame *>(w); title && !title->TitleText.isEmpty()) {
            texts.append({"title \"" + title->TitleText + "\"", inWindow(title, title->rect())});
        } else if (auto *bar = qobject_cast<QMenuBar *>(w)) {
            for (QAction *a : bar->actions())
                if (a->isVisible() && !a->text().isEmpty())
                    texts.append({"menu \"" + a->text() + "\"", inWindow(bar, bar->actionGeometry(a).adjusted(3, 3, -3, -3))});
        }
    }
    // The rows the lists draw themselves: a name or title over a maker or status line.
    QList<QPair<QString, QWidget *>> lists;
    if (auto *main = qobject_cast<winMain *>(window))
        lists.append({"product list", main->lbProductList->viewport()});
    if (auto *manager = qobject_cast<winDownloadManager *>(window))
        lists.append({"job list", manager->lbDownloads->viewport()});
    for (const auto &[name, viewport] : lists) {
        const int left = name == "product list" ? 50 : 15;
        for (int row : {0, 1}) {
            texts.append({QStringLiteral("%1 row %2, first line").arg(name).arg(row), inWindow(viewport, QRect(left, row * 48 + 8, 60, 14))});
            texts.append({QStringLiteral("%1 row %2, second line").arg(name).arg(row), inWindow(viewport, QRect(left, row * 48 + 25, 60, 12))});
        }
    }
    return texts;
}

// A row of each list: the main window's with a product (the first one selected), the Download
// Manager's with a stopped job.
void fillLists()
{
    if (winMain *main = winMain::existing()) {
        for (const char *id : {"1", "2"}) {
            auto product = std::make_shared<ProductRecord>();
            product->setValue("id", id);
            product->setValue("name", "Sample Pack");
            product->setValue("company", "Maker of Sounds");
            product->setValue("format", "WAV");
            main->lbProductList->addProduct(product);
        }
        main->lbProductList->SelectFirstProduct();
    }
    for (const char *title : {"Sample Pack.zip", "Other Pack.zip"}) {
        auto *job = new WorkThread;
        job->title = title;
        job->DownloadStatus = "Stopped";
        DownloadJobList::instance().append(job);
    }
}

// The contrast of a text with its background: the colour most of the area has, against the ink
// that stands out most from it.
double measured(const QImage &picture, const QRect &area)
{
    QHash<QRgb, int> count;
    const QRect r = area & picture.rect();
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            ++count[picture.pixel(x, y) | 0xff000000u];
    QRgb background = 0;
    int most = -1;
    for (auto it = count.cbegin(); it != count.cend(); ++it)
        if (it.value() > most)
            most = it.value(), background = it.key();
    double best = 1;
    for (auto it = count.cbegin(); it != count.cend(); ++it)
        best = qMax(best, contrast(it.key(), background));
    return best;
}

QWidget *open(const QString &which)
{
    if (which == "main window") {
        winMain *w = winMain::shared();
        User::ID = "1001";
        User::Username = "demo";
        User::isSignIn = true;
        // Opened as the program opens it.
        w->Event_Open();
        w->show();
        Helper::ShowSignInControls(true);
        w->ppMain->setValue(1);
        fillLists();
        // The Home tab pressed as the window opens, the Catalog tab as a click leaves it once
        // the home page has loaded, and the status line over a page half loaded.
        w->Canvas10->Tranparenz = 0;
        w->Canvas10->setEnabled(true);
        w->Canvas10->setClicked(true);
        w->ProgressBarBVK1->hasBorder = true;
        w->ProgressBarBVK1->setVisible(true);
        w->ProgressBarBVK1->setText(QStringLiteral("Loading Catalog..."));
        w->ProgressBarBVK1->setValue(50);
        return w;
    }
    if (which.startsWith("Sign In")) {
        winSignIn *w = winSignIn::shared();
        w->show();
        // Each page at the size the window gives it.
        const int page = which.back().digitValue();
        const QSize sizes[] = {{560, 272}, {560, 217}, {724, 551}, {560, 564}};
        w->movePage(page, w->windowTitle(), sizes[page].width(), sizes[page].height());
        return w;
    }
    if (which == "password reset sheet")
        return winForgotPassword::shared();
    if (which == "sign-in success")
        return winSignInSuccess::shared();
    if (which == "account")
        return winAccount::showPage(0);
    if (which == "About")
        return aboutWindow::shared();
    if (which == "Download Manager") {
        fillLists();
        return winDownloadManager::shared();
    }
    winMain::shared()->show();
    if (which == "one-product code sheet")
        return oneProductDownloadWindow::shared();
    if (which == "chosen-product code sheet") {
        // The sheet is for the product selected in the catalogue.
        auto product = std::make_shared<ProductRecord>();
        for (const char *key : {"id", "name", "company", "category", "format"})
            product->setValue(QString::fromLatin1(key), QStringLiteral("Sample"));
        winMain::existing()->lbProductList->addProduct(product);
        winMain::existing()->lbProductList->selectedRow = 0;
        return multipleProductDownloadWindow::shared();
    }
    if (which == "invalid-code sheet")
        return invalidCodeWindow::shared();
    return winAreYouShure::shared();
}

} // namespace

class tst_contrast : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { AppColors::init(); }
    void cleanup()
    {
        QList<QPointer<QWidget>> windows;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (qstrcmp(w->metaObject()->className(), "QWidget") != 0 && !qobject_cast<QMenu *>(w))
                windows << w;
        for (const QPointer<QWidget> &w : windows)
            delete w.data();
        User::logOutUser();
        DownloadJobList::instance().clearForTests();
    }

    void everyTextReads_data()
    {
        QTest::addColumn<QString>("which");
        QTest::addColumn<bool>("dark");
        for (bool dark : {true, false})
            for (const char *which : {"main window", "Sign In 0", "Sign In 1", "Sign In 2", "Sign In 3",
                                      "password reset sheet", "sign-in success", "account", "About", "Download Manager",
                                      "one-product code sheet", "chosen-product code sheet", "invalid-code sheet",
                                      "confirmation sheet"})
                QTest::newRow(qPrintable(QStringLiteral("%1, %2 theme").arg(which, dark ? "dark" : "light")))
                    << QString(which) << dark;
    }
    void everyTextReads()
    {
        QFETCH(QString, which);
        QFETCH(bool, dark);
        QApplication::setPalette(dark ? darkTheme() : lightTheme());
        QWidget *w = open(which);
        QVERIFY(w);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        // The Download Manager shows the jobs at its next look at the list.
        if (auto *manager = qobject_cast<winDownloadManager *>(w))
            QTRY_COMPARE(manager->lbDownloads->RowCount(), 2);
        // No text cursor in the way of a placeholder.
        if (QWidget *focus = QApplication::focusWidget())
            focus->clearFocus();
        const QImage picture = w->grab().toImage();
        const QList<Text> texts = textsOf(w);
        QVERIFY(!texts.isEmpty());
        // The main window's menu bar is among them.
        if (which == "main window")
            for (const char *what : {"menu \"Navigation\"", "Canvas9 \"Home\" pressed", "Canvas10 \"Catalog\" pressed",
                                     "title \"Quillora\"", "ProgressBarBVK1 \"Loading Catalog...\""})
                QVERIFY2(std::any_of(texts.cbegin(), texts.cend(), [what](const Text &t) { return t.what == what; }), what);
        // So is the Account window's pressed tab.
        if (which == "account")
            QVERIFY(std::any_of(texts.cbegin(), texts.cend(), [](const Text &t) { return t.what.endsWith(" pressed"); }));
        QStringList unreadable;
        for (const Text &t : texts) {
            const double ratio = measured(picture, t.area);
            if (ratio < 4.5)
                unreadable << QStringLiteral("%1 %2:1").arg(t.what).arg(ratio, 0, 'f', 2);
        }
        QVERIFY2(unreadable.isEmpty(), qPrintable(unreadable.join("\n")));
    }
};

int main(int argc, char **argv)
{
    return execInApp<tst_contrast>(argc, argv);
}

#include "tst_contrast.moc"
