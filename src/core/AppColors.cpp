/*
 * Holds process-wide colours, titles and service addresses. Each stays default-constructed (an
 * invalid QColor, an empty QString) until init() fills it, so readers must run after init. The
 * colours are fixed values. Addresses and settings come from environment variables, falling back
 * to build-time defaults. The host addresses also share QUILLORA_STORE as a fallback.
 */
#include "core/AppColors.h"

#include <QByteArray>

namespace AppColors {

QColor APP_TITELBACKGROUND;
QColor APP_TITEL_COLOR;
QColor APP_TITLE_SHADOW;
QColor BUTTON_HIT_BACKGROUND;
QColor BUTTON_HIT_BORDER;
QColor BUTTON_HIT_TEXTCOLOR;
QColor BUTTON_NORMAL_BACKGROUND;
QColor BUTTON_NORMAL_BORDER;
QColor BUTTON_NORMAL_TEXTCOLOR;
QColor DEFAULT_TEXT_COLOR;
QColor DIALOG_TEXT_COLOR;
QColor DIALOG_TITEL_COLOR_OK;
QColor DIALOG_TITLE_COLOR_WARNING;
QColor LISTBOX_EVEN_COLOR;
QColor LISTBOX_ODD_COLOR;
QColor LISTBOX_SELECTION_START;
QColor LISTBOX_SELECTION_END;
QColor LISTBOX_TEXTCOLOR;
QColor LISTBOX_TEXTCOLOR_SELECTED;
QColor LISTBOX_TEXTCOLOR2;
QColor LISTBOX_TEXTCOLOR2_SELECTED;
QColor PROGRESSBAR_BACKGROUND;
QColor PROGRESSBAR_BORDER;
QColor PROGRESSBAR_TEXT;
QColor TEXTFIELD_BACKGROUND;
QColor TEXTFIELD_TEXTCOLOR;

QString APP_BACKGROUND;
QString APP_TITLE;

QString HTTP_API_LINK;
QString URL_PRODUCT_DETAILS;
QString HTTP_HOME_LINK;
QString HTTP_STREAM_LINK;
QString HTTP_DOWNLOAD_LINK;
QString HTTP_THANKS_LINK;
QString HTTP_MAIN_LINK;
QString URL_UPDATE_PATH;

QString UPDATE_HOST;
QString STORE_DOMAIN;
QString SUPPORT_EMAIL;
QString REPORT_EMAIL;

namespace {

QString fromEnv(const char *name)
{
    // An unset variable reads as empty. Trimming makes a value of only blanks count as unset too.
    return QString::fromLocal8Bit(qgetenv(name)).trimmed();
}

// A host address "scheme://host[:port]": its own variable, else QUILLORA_STORE, else the build default.
QString host(const char *name, const char *buildDefault)
{
    QString value = fromEnv(name);
    if (value.isEmpty())
        value = fromEnv("QUILLORA_STORE");
    if (value.isEmpty())
        value = QString::fromUtf8(buildDefault);
    while (value.endsWith(QLatin1Char('/')))
        value.chop(1);
    return value;
}

QString setting(const char *name, const char *buildDefault)
{
    const QString value = fromEnv(name);
    return value.isEmpty() ? QString::fromUtf8(buildDefault) : value;
}

QColor rgb(unsigned int value)
{
    // Reads 0xRRGGBB by bytes: 0x3C7398 gives red 60, green 115, blue 152. Any bits above the low
    // 24 are ignored.
    return QColor::fromRgb((value >> 16) & 0xff, (value >> 8) & 0xff, value & 0xff);
}

} // namespace

// Every value is assigned here. A second call reads the environment again and overwrites them all.
void init()
{
    APP_TITELBACKGROUND = rgb(0xD5D5D5);
    APP_TITEL_COLOR = rgb(0x3C7398);
    APP_TITLE_SHADOW = rgb(0xFFFFFF);
    BUTTON_HIT_BACKGROUND = rgb(0x979797);
    BUTTON_HIT_BORDER = rgb(0x979797);
    BUTTON_HIT_TEXTCOLOR = rgb(0xFFFFFF);
    BUTTON_NORMAL_BACKGROUND = rgb(0xFFFFFF);
    BUTTON_NORMAL_BORDER = rgb(0xE4E4E4);
    BUTTON_NORMAL_TEXTCOLOR = rgb(0x444444);
    DEFAULT_TEXT_COLOR = rgb(0x444444);
    DIALOG_TEXT_COLOR = rgb(0xCCCCCC);
    DIALOG_TITEL_COLOR_OK = rgb(0x93D863);
    DIALOG_TITLE_COLOR_WARNING = rgb(0xFF0000);
    LISTBOX_EVEN_COLOR = rgb(0xEBEBEB);
    LISTBOX_ODD_COLOR = rgb(0xE4E4E4);
    LISTBOX_SELECTION_START = rgb(0xCFD0A9);
    LISTBOX_SELECTION_END = rgb(0xD1D2AB);
    LISTBOX_TEXTCOLOR = rgb(0x333333);
    LISTBOX_TEXTCOLOR_SELECTED = rgb(0x333333);
    LISTBOX_TEXTCOLOR2 = rgb(0x888888);
    LISTBOX_TEXTCOLOR2_SELECTED = rgb(0x888888);
    PROGRESSBAR_BACKGROUND = rgb(0x979797);
    PROGRESSBAR_BORDER = rgb(0x979797);
    PROGRESSBAR_TEXT = rgb(0x444444);
    TEXTFIELD_BACKGROUND = rgb(0xFFFFFF);
    TEXTFIELD_TEXTCOLOR = rgb(0x444444);

    APP_BACKGROUND = QStringLiteral("white");
    APP_TITLE = QStringLiteral("Quillora");

    // Each host checks its own variable first. Setting QUILLORA_STORE alone moves every host that
    // has no variable of its own.
    const QString apiHost = host("QUILLORA_API_HOST", QUILLORA_DEFAULT_API_HOST);
    const QString webHost = host("QUILLORA_WEB_HOST", QUILLORA_DEFAULT_WEB_HOST);
    const QString homeHost = host("QUILLORA_HOME_HOST", QUILLORA_DEFAULT_HOME_HOST);
    const QString siteHost = host("QUILLORA_SITE_HOST", QUILLORA_DEFAULT_SITE_HOST);
    const QString updateHost = host("QUILLORA_UPDATE_HOST", QUILLORA_DEFAULT_UPDATE_HOST);

    // Ends with a slash so endpoint names append directly. The product details address ends with
    // "=" so a product id can follow it.
    HTTP_API_LINK = apiHost + QStringLiteral("/v1/");
    URL_PRODUCT_DETAILS = HTTP_API_LINK + QStringLiteral("product_info_velline.php?product_id=");
    HTTP_HOME_LINK = homeHost;
    HTTP_STREAM_LINK = webHost + QStringLiteral("/zandrovex/2-qrx/audiodemos/");
    HTTP_DOWNLOAD_LINK = webHost + QStringLiteral("/zandrovex/2-qrx/downloadsdemo/");
    HTTP_THANKS_LINK = webHost + QStringLiteral("/ThanksWhite/thanks.php");
    HTTP_MAIN_LINK = siteHost;
    URL_UPDATE_PATH = updateHost + QStringLiteral("/updates/quillora.xml");

    // The bare update host, next to the full update file address above.
    UPDATE_HOST = updateHost;
    // These settings do not fall back to QUILLORA_STORE, and their trailing slashes are kept.
    STORE_DOMAIN = setting("QUILLORA_STORE_DOMAIN", QUILLORA_DEFAULT_STORE_DOMAIN);
    SUPPORT_EMAIL = setting("QUILLORA_SUPPORT_EMAIL", QUILLORA_DEFAULT_SUPPORT_EMAIL);
    REPORT_EMAIL = setting("QUILLORA_REPORT_EMAIL", QUILLORA_DEFAULT_REPORT_EMAIL);
}

} // namespace AppColors
