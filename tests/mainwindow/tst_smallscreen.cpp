// The main window on a screen smaller than its minimum (2560 x 1440 at a scale of 3: 853 x 480
// points), on a laptop's 1366 x 768 and at its designed size: on its Catalog page, signed in, with
// a product of four demos and a demo download selected, no two of its controls overlap, none is
// cut by what holds it and every text fits. Where the demo player's buttons do not fit beside the
// list they take a row of their own below it; at the designed size everything keeps its place.
#include "controls/ColorLabel.h"
#include "controls/ControlPaint.h"
#include "controls/CustomButton.h"
#include "controls/CustomPopUp.h"
#include "controls/CustomTextFieldBorder.h"
#include "controls/CustomToggleButton.h"
#include "controls/CustomToggleButton1.h"
#include "controls/ProgressBarBVK.h"
#include "controls/ZandrovexTextField.h"
#include "core/App.h"
#include "core/AppColors.h"
#include "core/AppPreferences.h"
#include "core/User.h"
#include "devstore/DevStore.h"
#include "mainwindow/HTMLViewer.h"
#include "mainwindow/PagePanel.h"
#include "mainwindow/PaintCanvas.h"
#include "mainwindow/PlayDemoSounds.h"
#include "mainwindow/ProductList.h"
#include "mainwindow/WindowSplitter.h"
#include "mainwindow/winMain.h"
#include "platform/Dialogs.h"
#include "support/DesktopScreen.h"
#include "support/PrivateDesktop.h"
#include "support/SettingsFile.h"
#include "support/TestSupport.h"

#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Set in the run on one screen: the test starts itself again for each.
constexpr const char *kScreen = "QUILLORA_SMALLSCREEN_SIZE";
constexpr const char *kOwnRow = "QUILLORA_SMALLSCREEN_OWN_ROW";
constexpr const char *kMark = "QUILLORA_SMALLSCREEN_MARK";
constexpr const char *kDesigned = "QUILLORA_SMALLSCREEN_DESIGNED";
// The run on a real X server with a window manager, and the run inside it.
constexpr const char *kOnX = "QUILLORA_SMALLSCREEN_ON_X";
constexpr const char *kInsideX = "QUILLORA_SMALLSCREEN_INSIDE_X";

struct Control
{
    QString what;
    QWidget *widget;
};

QRect inWindow(QWidget *w, QWidget *window)
{
    return QRect(w->mapTo(window, QPoint(0, 0)), w->size());
}

QString describe(const QRect &r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// What the control shows that does not fit its own rectangle, or an empty text.
QString cutText(QWidget *w)
{
    if (auto *label = qobject_cast<QLabel *>(w)) {
        const QRect box = label->contentsRect();
        if (label->wordWrap())
            return label->heightForWidth(label->width()) > label->height() ? label->text() : QString();
        const QFontMetrics fm = label->fontMetrics();
        return fm.horizontalAdvance(label->text()) > box.width() || fm.height() > box.height() ? label->text() : QString();
    }
    if (auto *field = qobject_cast<QLineEdit *>(w)) {
        const QString shown = field->text().isEmpty() ? field->placeholderText() : field->text();
        return field->fontMetrics().horizontalAdvance(shown) > field->width() - 4 ? shown : QString();
    }
    QString caption;
    if (auto *button = qobject_cast<CustomButton *>(w))
        caption = button->text;
    else if (auto *toggle = qobject_cast<CustomToggleButton *>(w))
        caption = toggle->Text;
    if (!caption.isEmpty()) {
        const QFont face = ControlPaint::font(QStringLiteral("Helvetica"), 14);
        return ControlPaint::stringWidth(face, caption) > w->width() ? caption : QString();
    }
    if (auto *line = qobject_cast<ProgressBarBVK *>(w)) {
        // Every message the line shows, drawn 10 px in, at 11 px.
        QFont f = line->font();
        f.setPixelSize(11);
        const QFontMetrics fm(f);
        for (const char *message : {"Loading, please standby for Quillora data ...", "Loading Product Information ...",
                                    "Loading Demo Sample from the Server", "An Error Occurs during the download.",
                                    "Ready for playing", "Stopped Playing", "Playing Demo Sample"}) {
            if (10 + fm.horizontalAdvance(QLatin1String(message)) > line->width())
                return QLatin1String(message);
        }
    }
    return QString();
}

} // namespace

// In a process on one screen.
class tst_smallscreen : public QObject
{
    Q_OBJECT

    DevStore store;
    winMain *w = nullptr;

    // What overlaps, is cut by what holds it, or cuts its text, on the Catalog page as it is.
    QStringList faults() const
    {
        QWidget *content = w->centralWidget();
        PlayDemoSounds *player = w->PlayDemoSounds1;
        const QList<Control> controls{
            {"Home", w->Canvas9}, {"Catalog", w->Canvas10}, {"sign-in label", w->labelSignIn},
            // Shown whenever a page or a demo loads.
            {"status line", w->ProgressBarBVK1},
            {"Search", w->Label10}, {"search field", w->Canvas1}, {"Category", w->lbCategory},
            {"category pop-up", w->pmCategory}, {"Format", w->Label1}, {"format pop-up", w->pmFormat},
            {"product list", w->listBorder}, {"code field", w->dCodeCanvas}, {"Verify", w->bVerify},
            {"divider", w->WindowSplitter1}, {"details", w->HTMLInfo},
            {"Play Demo", player->b1}, {"Play Demo 2", player->b2}, {"Play Demo 3", player->b3},
            {"Play Demo 4", player->b4}, {"Download Demo", player->b5},
            {"\"Powered by\"", w->Label8}, {"\"Zandrovex\"", w->Label9}, {"store logo", w->Canvas2},
        };
        // Texts inside the controls above.
        const QList<Control> inner{{"search text", w->txtBrowse}, {"code text", w->txtDownloadCode}};
        const auto shown = [this](const Control &c) { return c.widget == w->ProgressBarBVK1 || c.widget->isVisible(); };
        const auto isMark = [this](QWidget *x) { return x == w->Label8 || x == w->Label9 || x == w->Canvas2; };

        QStringList found;
        for (const Control &c : controls + inner) {
            if (!shown(c))
                continue;
            const QRect place = inWindow(c.widget, content);
            // Whole inside everything that holds it, up to the window's content area.
            for (QWidget *holder = c.widget->parentWidget(); holder; holder = holder->parentWidget()) {
                if (!inWindow(holder, content).contains(place))
                    found << QStringLiteral("%1 (%2) cut by %3 (%4)").arg(c.what, describe(place), holder->objectName(),
                                                                        describe(inWindow(holder, content)));
                if (holder == content)
                    break;
            }
            const QString cut = cutText(c.widget);
            if (!cut.isEmpty())
                found << QStringLiteral("%1: \"%2\" cut at %3 px").arg(c.what, cut).arg(c.widget->width());
        }
        for (int i = 0; i < controls.size(); ++i) {
            for (int j = i + 1; j < controls.size(); ++j) {
                const Control &a = controls.at(i), &b = controls.at(j);
                // The mark's three parts are drawn as one.
                if (!shown(a) || !shown(b) || (isMark(a.widget) && isMark(b.widget)))
                    continue;
                const QRect pa = inWindow(a.widget, content), pb = inWindow(b.widget, content);
                if (pa.intersects(pb))
                    found << QStringLiteral("%1 (%2) overlaps %3 (%4)").arg(a.what, describe(pa), b.what, describe(pb));
            }
        }
        // Every menu on the bar, none folded away.
        auto *bar = qobject_cast<QMenuBar *>(w->menuWidget());
        for (QAction *a : bar->actions()) {
            if (a->isVisible() && !bar->rect().contains(bar->actionGeometry(a)))
                found << QStringLiteral("menu %1 not on the bar").arg(a->text());
        }
        for (const QString &f : std::as_const(found))
            qWarning("%s", qPrintable(f));
        return found;
    }

    // Nothing overlaps or is cut; the demo player beside the list or on its own row below it and
    // the details; the store's mark shown or not.
    void checkPage(bool ownRow, bool markShown)
    {
        const QStringList found = faults();
        QVERIFY2(found.isEmpty(), qPrintable(found.value(0)));
        QWidget *content = w->centralWidget();
        const QRect first = inWindow(w->PlayDemoSounds1->b1, content);
        if (ownRow) {
            const QRect code = inWindow(w->singedInControls, content);
            QVERIFY2(first.top() > code.bottom(), qPrintable(describe(first) + " / " + describe(code)));
            QVERIFY(first.top() > inWindow(w->HTMLInfo, content).bottom());
            QCOMPARE(first.left(), inWindow(w->listBorder, content).left());
        } else {
            QVERIFY(first.left() > inWindow(w->WindowSplitter1, content).right());
        }
        QCOMPARE(w->Canvas2->isVisible(), markShown);
        QCOMPARE(w->Label8->isVisible(), markShown);
        QCOMPARE(w->Label9->isVisible(), markShown);
    }

    // Every control where the layout places it at the designed size.
    void checkDesignedPlaces()
    {
        QWidget *content = w->centralWidget();
        QCOMPARE(content->size(), QSize(1360, 960));
        QCOMPARE(inWindow(w->PlayDemoSounds1, content), QRect(394, 919, 799, 38));
        QCOMPARE(inWindow(w->Canvas2, content), QRect(1196, 921, 35, 35));
        QCOMPARE(inWindow(w->listBorder, content), QRect(17, 149, 371, 769));
        QCOMPARE(inWindow(w->singedInControls, content), QRect(17, 924, 371, 28));
        QCOMPARE(inWindow(w->WindowSplitter1, content), QRect(389, 43, 7, 913));
        QCOMPARE(inWindow(w->HTMLInfo, content), QRect(396, 41, 961, 877));
        QCOMPARE(inWindow(w->labelSignIn, content), QRect(1140, 9, 198, 20));
        QCOMPARE(inWindow(w->ProgressBarBVK1, content), QRect(406, 9, 431, 20));
    }

    // Drags the divider by dx, as the mouse does.
    void dragDivider(int dx)
    {
        WindowSplitter *divider = w->WindowSplitter1;
        const QPoint grip(3, divider->height() / 2);
        QTest::mousePress(divider, Qt::LeftButton, {}, grip);
        QTest::mouseMove(divider, grip + QPoint(dx, 0));
        // The divider has followed the pointer.
        QTest::mouseRelease(divider, Qt::LeftButton, {}, grip);
    }

    void openCatalog()
    {
        QTRY_VERIFY_WITH_TIMEOUT(w->Canvas10->isEnabled(), kSlowStepMs);
        QTest::mouseClick(w->Canvas10, Qt::LeftButton);
        QCOMPARE(w->ppMain->Value(), 1);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(store.start());
        qputenv("QUILLORA_STORE", store.baseUrl().toUtf8());
        qputenv("QUILLORA_STORE_DOMAIN", "127.0.0.1");
        AppColors::init();
        Dialogs::setTestResponder([](const Dialogs::Shown &) { return int(Dialogs::ActionButton); });
    }

    void nothingOverlapsOrIsCut()
    {
        const bool ownRow = qEnvironmentVariableIntValue(kOwnRow) == 1;
        const bool markShown = qEnvironmentVariableIntValue(kMark) == 1;
        const bool designed = qEnvironmentVariableIntValue(kDesigned) == 1;
        AppPreferences *prefs = App::instance()->prefs;
        // A start after the first, with the designed frame kept: a screen too small for it
        // gets the window the screen rule gives.
        prefs->updatePrefItem("first_run", "no");
        prefs->updatePrefItem("win_left", "100");
        prefs->updatePrefItem("win_top", "100");
        prefs->updatePrefItem("win_width", "1360");
        prefs->updatePrefItem("win_height", "960");
        User::ID = "1001";
        User::Username = "demo";
        User::isSignIn = true;

        w = winMain::shared();
        w->Event_Open();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        w->changeSignInLabel(User::Username);
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        const QStringList pixels = qEnvironmentVariable(kScreen).split('x');
        const qreal scale = qEnvironmentVariable("QT_SCALE_FACTOR").toDouble();
        QCOMPARE(screen.size(), QSize(int(pixels.at(0).toInt() / scale), int(pixels.at(1).toInt() / scale)));
        // Kept on the screen once the window manager has framed it.
        QTRY_VERIFY2_WITH_TIMEOUT(screen.contains(w->frameGeometry()), qPrintable(describe(w->frameGeometry())),
                                  kSlowStepMs);

        // Onto the Catalog page by its toggle, once the home page has come; then a product with
        // every demo button.
        openCatalog();
        ProductList *list = w->lbProductList;
        QTRY_COMPARE_WITH_TIMEOUT(list->RowCount(), store.productCount(), kSlowStepMs);
        list->SelectProductbyID("5");
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualRect(list->model()->index(list->selectedRow, 0)).center());
        PlayDemoSounds *player = w->PlayDemoSounds1;
        QTRY_VERIFY_WITH_TIMEOUT(player->b5->isVisible(), kSlowStepMs);
        for (QWidget *b : {static_cast<QWidget *>(player->b1), static_cast<QWidget *>(player->b2),
                           static_cast<QWidget *>(player->b3), static_cast<QWidget *>(player->b4)})
            QVERIFY(b->isVisible());
        QVERIFY(w->singedInControls->isVisible());
        checkPage(ownRow, markShown);
        if (QTest::currentTestFailed())
            return;

        // The same after a visit to the Home page.
        QTest::mouseClick(w->Canvas9, Qt::LeftButton);
        QCOMPARE(w->ppMain->Value(), 0);
        openCatalog();
        QVERIFY(player->b5->isVisible());
        checkPage(ownRow, markShown);
        if (QTest::currentTestFailed() || !designed)
            return;

        // At the designed size, the divider dragged as far right as it goes leaves the player's
        // row too short beside the list; dragged back, everything is where it was.
        checkDesignedPlaces();
        if (QTest::currentTestFailed())
            return;
        dragDivider(600);
        QCOMPARE(w->WindowSplitter1->Position(), w->WindowSplitter1->maxPosition());
        checkPage(true, true);
        if (QTest::currentTestFailed())
            return;
        dragDivider(389 - w->WindowSplitter1->Position());
        QCOMPARE(w->WindowSplitter1->Position(), 389);
        checkDesignedPlaces();
    }

    void cleanupTestCase() { delete w; }
};

// Runs the window's test on each screen, each in a process of its own.
class tst_smallscreen_screens : public QObject
{
    Q_OBJECT
private slots:
    void onScreen_data()
    {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QString>("scale");
        QTest::addColumn<bool>("ownRow"); // the demo player below the list
        QTest::addColumn<bool>("mark");   // the store's mark shown
        QTest::addColumn<bool>("designed");
        QTest::addColumn<bool>("onX"); // on Xvfb with openbox's frames, else offscreen with frames
        QTest::newRow("2560x1440 at 3 (853x480)") << "2560x1440" << "3" << true << true << false << false;
        QTest::newRow("2560x1440 at 3 (853x480), on X") << "2560x1440" << "3" << true << true << false << true;
        QTest::newRow("1024x600 at 1") << "1024x600" << "1" << true << true << false << false;
        QTest::newRow("1680x1050 at 2 (840x525): no room for the mark") << "1680x1050" << "2" << true << false << false << false;
        QTest::newRow("1366x768 at 1") << "1366x768" << "1" << false << true << false << false;
        QTest::newRow("2560x1440 at 1, the designed size") << "2560x1440" << "1" << false << true << true << false;
    }
    void onScreen()
    {
        QFETCH(QString, screen);
        QFETCH(QString, scale);
        QFETCH(bool, ownRow);
        QFETCH(bool, mark);
        QFETCH(bool, designed);
        QFETCH(bool, onX);
        QProcess run;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_SCALE_FACTOR", scale);
        env.insert(QString::fromLatin1(kScreen), screen);
        env.insert(QString::fromLatin1(kOwnRow), ownRow ? "1" : "0");
        env.insert(QString::fromLatin1(kMark), mark ? "1" : "0");
        env.insert(QString::fromLatin1(kDesigned), designed ? "1" : "0");
        if (onX)
            env.insert(QString::fromLatin1(kOnX), "1");
        run.setProcessEnvironment(env);
        run.setProcessChannelMode(QProcess::MergedChannels);
        run.start(QCoreApplication::applicationFilePath(), {});
        if (!run.waitForFinished(6 * kSlowStepMs)) {
            run.kill();
            run.waitForFinished();
        }
        const bool passed = run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0;
        if (!passed) {
            // The run's own verdicts, without the web engine's start-up report.
            for (const QByteArray &line : run.readAll().split('\n')) {
                if (line.startsWith("FAIL!") || line.startsWith("QWARN") || line.startsWith("   Actual")
                    || line.startsWith("   Expected") || line.startsWith("   Loc"))
                    qWarning("%s", line.constData());
            }
        }
        QVERIFY(passed);
    }
};

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet(kScreen)) {
        const QStringList size = qEnvironmentVariable(kScreen).split('x');
        if (size.size() != 2)
            return 1;
        const bool onX = qEnvironmentVariableIsSet(kOnX);
        if (onX && !PrivateDesktop::inside(kInsideX))
            return PrivateDesktop::runAgain(kInsideX, argc, argv, {}, qEnvironmentVariable(kScreen));
        QTemporaryDir home;
        SettingsFile::pointHomeAt(home.path());
        // Else a desktop's screen, with frames drawn around the windows.
        if (!onX && !DesktopScreen::use(home.path(), size.at(0).toInt(), size.at(1).toInt(), true))
            return 1;
        int failed = 0;
        {
            App app(argc, argv);
            app.prefs = new AppPreferences;
            app.prefs->loadPreferences();
            tst_smallscreen t;
            failed = QTest::qExec(&t, argc, argv);
        }
        return failed;
    }
    QCoreApplication app(argc, argv);
    tst_smallscreen_screens t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_smallscreen.moc"
