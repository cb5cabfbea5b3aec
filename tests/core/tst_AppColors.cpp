// The palette, the texts and the service addresses as the environment and the build set them.
#include "core/AppColors.h"

#include <QTest>
#include <QUrl>
#include <QUrlQuery>

// Each test slot here calls AppColors::init() itself, so the values checked are the ones init
// derives from the environment at that moment.
class tst_AppColors : public QObject
{
    Q_OBJECT

    static void clearEnvironment()
    {
        // These are the environment variables the tests treat as overrides. A variable left set in
        // the shell that runs the tests would change the addresses buildDefaults expects, so all
        // of them are removed.
        for (const char *name : {"QUILLORA_STORE", "QUILLORA_API_HOST", "QUILLORA_WEB_HOST", "QUILLORA_HOME_HOST",
                                 "QUILLORA_SITE_HOST", "QUILLORA_UPDATE_HOST", "QUILLORA_STORE_DOMAIN",
                                 "QUILLORA_SUPPORT_EMAIL", "QUILLORA_REPORT_EMAIL"})
            qunsetenv(name);
    }

private slots:
    // QtTest runs init() before every test function and every data row, so a qputenv in one test
    // never reaches the next.
    void init() { clearEnvironment(); }

    // The colours are copied into the rows when each row is built here, so init() must run first;
    // colours() never calls it itself.
    void colours_data()
    {
        QTest::addColumn<QColor>("colour");
        QTest::addColumn<QString>("rgb");
        AppColors::init();
        QTest::newRow("APP_TITELBACKGROUND") << AppColors::APP_TITELBACKGROUND << "#d5d5d5";
        QTest::newRow("APP_TITEL_COLOR") << AppColors::APP_TITEL_COLOR << "#3c7398";
        QTest::newRow("APP_TITLE_SHADOW") << AppColors::APP_TITLE_SHADOW << "#ffffff";
        QTest::newRow("BUTTON_HIT_BACKGROUND") << AppColors::BUTTON_HIT_BACKGROUND << "#979797";
        QTest::newRow("BUTTON_HIT_BORDER") << AppColors::BUTTON_HIT_BORDER << "#979797";
        QTest::newRow("BUTTON_HIT_TEXTCOLOR") << AppColors::BUTTON_HIT_TEXTCOLOR << "#ffffff";
        QTest::newRow("BUTTON_NORMAL_BACKGROUND") << AppColors::BUTTON_NORMAL_BACKGROUND << "#ffffff";
        QTest::newRow("BUTTON_NORMAL_BORDER") << AppColors::BUTTON_NORMAL_BORDER << "#e4e4e4";
        QTest::newRow("BUTTON_NORMAL_TEXTCOLOR") << AppColors::BUTTON_NORMAL_TEXTCOLOR << "#444444";
        QTest::newRow("DEFAULT_TEXT_COLOR") << AppColors::DEFAULT_TEXT_COLOR << "#444444";
        QTest::newRow("DIALOG_TEXT_COLOR") << AppColors::DIALOG_TEXT_COLOR << "#cccccc";
        QTest::newRow("DIALOG_TITEL_COLOR_OK") << AppColors::DIALOG_TITEL_COLOR_OK << "#93d863";
        QTest::newRow("DIALOG_TITLE_COLOR_WARNING") << AppColors::DIALOG_TITLE_COLOR_WARNING << "#ff0000";
        QTest::newRow("LISTBOX_EVEN_COLOR") << AppColors::LISTBOX_EVEN_COLOR << "#ebebeb";
        QTest::newRow("LISTBOX_ODD_COLOR") << AppColors::LISTBOX_ODD_COLOR << "#e4e4e4";
        QTest::newRow("LISTBOX_SELECTION_START") << AppColors::LISTBOX_SELECTION_START << "#cfd0a9";
        QTest::newRow("LISTBOX_SELECTION_END") << AppColors::LISTBOX_SELECTION_END << "#d1d2ab";
        QTest::newRow("LISTBOX_TEXTCOLOR") << AppColors::LISTBOX_TEXTCOLOR << "#333333";
        QTest::newRow("LISTBOX_TEXTCOLOR_SELECTED") << AppColors::LISTBOX_TEXTCOLOR_SELECTED << "#333333";
        QTest::newRow("LISTBOX_TEXTCOLOR2") << AppColors::LISTBOX_TEXTCOLOR2 << "#888888";
        QTest::newRow("LISTBOX_TEXTCOLOR2_SELECTED") << AppColors::LISTBOX_TEXTCOLOR2_SELECTED << "#888888";
        QTest::newRow("PROGRESSBAR_BACKGROUND") << AppColors::PROGRESSBAR_BACKGROUND << "#979797";
        QTest::newRow("PROGRESSBAR_BORDER") << AppColors::PROGRESSBAR_BORDER << "#979797";
        QTest::newRow("PROGRESSBAR_TEXT") << AppColors::PROGRESSBAR_TEXT << "#444444";
        QTest::newRow("TEXTFIELD_BACKGROUND") << AppColors::TEXTFIELD_BACKGROUND << "#ffffff";
        QTest::newRow("TEXTFIELD_TEXTCOLOR") << AppColors::TEXTFIELD_TEXTCOLOR << "#444444";
    }

    void colours()
    {
        QFETCH(QColor, colour);
        QFETCH(QString, rgb);
        // name(HexArgb) gives "#aarrggbb". For the "#d5d5d5" row, the expected text is "#ff" +
        // "d5d5d5" = "#ffd5d5d5", so the check also requires each colour to be fully opaque.
        QCOMPARE(colour.name(QColor::HexArgb), QString("#ff") + rgb.mid(1));
    }

    void texts()
    {
        AppColors::init();
        QCOMPARE(AppColors::APP_BACKGROUND, QString("white"));
        QCOMPARE(AppColors::APP_TITLE, QString("Quillora"));
    }

    // QUILLORA_DEFAULT_* are macros supplied by the build. With every variable cleared, init falls
    // back to them: the API host gets "/v1/" appended and the update host gets
    // "/updates/quillora.xml".
    void buildDefaults()
    {
        AppColors::init();
        QCOMPARE(AppColors::HTTP_API_LINK, QString(QUILLORA_DEFAULT_API_HOST) + "/v1/");
        QCOMPARE(AppColors::HTTP_HOME_LINK, QString(QUILLORA_DEFAULT_HOME_HOST));
        QCOMPARE(AppColors::HTTP_STREAM_LINK, QString(QUILLORA_DEFAULT_WEB_HOST) + "/zandrovex/2-qrx/audiodemos/");
        QCOMPARE(AppColors::HTTP_MAIN_LINK, QString(QUILLORA_DEFAULT_SITE_HOST));
        QCOMPARE(AppColors::URL_UPDATE_PATH, QString(QUILLORA_DEFAULT_UPDATE_HOST) + "/updates/quillora.xml");
        QCOMPARE(AppColors::SUPPORT_EMAIL, QString(QUILLORA_DEFAULT_SUPPORT_EMAIL));
        QCOMPARE(AppColors::STORE_DOMAIN, QString(QUILLORA_DEFAULT_STORE_DOMAIN));
    }

    // The store value ends in "/", yet HOME and MAIN come out without it and API gets a single
    // "/v1/". The trailing slash is therefore dropped before paths are joined. One variable moves
    // every host at once.
    void oneStoreForAllHosts()
    {
        qputenv("QUILLORA_STORE", "http://127.0.0.1:8787/");
        AppColors::init();
        QCOMPARE(AppColors::HTTP_API_LINK, QString("http://127.0.0.1:8787/v1/"));
        QCOMPARE(AppColors::URL_PRODUCT_DETAILS, QString("http://127.0.0.1:8787/v1/product_info_velline.php?product_id="));
        QCOMPARE(AppColors::HTTP_HOME_LINK, QString("http://127.0.0.1:8787"));
        QCOMPARE(AppColors::HTTP_STREAM_LINK, QString("http://127.0.0.1:8787/zandrovex/2-qrx/audiodemos/"));
        QCOMPARE(AppColors::HTTP_DOWNLOAD_LINK, QString("http://127.0.0.1:8787/zandrovex/2-qrx/downloadsdemo/"));
        QCOMPARE(AppColors::HTTP_THANKS_LINK, QString("http://127.0.0.1:8787/ThanksWhite/thanks.php"));
        QCOMPARE(AppColors::HTTP_MAIN_LINK, QString("http://127.0.0.1:8787"));
        QCOMPARE(AppColors::URL_UPDATE_PATH, QString("http://127.0.0.1:8787/updates/quillora.xml"));
    }

    // A host-specific variable beats QUILLORA_STORE for its own address only. The thanks link has
    // no variable of its own here, so it still follows the store, and here the store has no
    // trailing slash.
    void oneHostOverridesTheStore()
    {
        qputenv("QUILLORA_STORE", "http://127.0.0.1:8787");
        qputenv("QUILLORA_API_HOST", "https://api.test.example:8443");
        qputenv("QUILLORA_UPDATE_HOST", "https://updates.test.example");
        qputenv("QUILLORA_SUPPORT_EMAIL", "help@test.example");
        AppColors::init();
        QCOMPARE(AppColors::HTTP_API_LINK, QString("https://api.test.example:8443/v1/"));
        QCOMPARE(AppColors::URL_UPDATE_PATH, QString("https://updates.test.example/updates/quillora.xml"));
        QCOMPARE(AppColors::HTTP_THANKS_LINK, QString("http://127.0.0.1:8787/ThanksWhite/thanks.php"));
        QCOMPARE(AppColors::SUPPORT_EMAIL, QString("help@test.example"));
    }

    // URL_PRODUCT_DETAILS ends in "product_id=", so appending an id such as "17" must give a URL
    // that parses with that query item. Parsing it checks the joining rather than the text alone.
    void productDetailsAddress()
    {
        qputenv("QUILLORA_API_HOST", "https://api.test.example");
        AppColors::init();
        const QUrl url(AppColors::URL_PRODUCT_DETAILS + "17");
        QCOMPARE(url.scheme(), QString("https"));
        QCOMPARE(url.host(), QString("api.test.example"));
        QCOMPARE(url.path(), QString("/v1/product_info_velline.php"));
        QCOMPARE(QUrlQuery(url).queryItemValue("product_id"), QString("17"));
    }
};

// QTEST_MAIN supplies main(). The .moc include is needed because a Q_OBJECT class is declared in
// this .cpp file.
QTEST_MAIN(tst_AppColors)
#include "tst_AppColors.moc"
