#pragma once
// The program's fixed values: palette, window title and service addresses. Set once by init().
#include <QColor>
#include <QString>

namespace AppColors {

// Sets every value; reads the service addresses from the environment, else the build defaults.
void init();

extern QColor APP_TITELBACKGROUND;
extern QColor APP_TITEL_COLOR;
extern QColor APP_TITLE_SHADOW;
extern QColor BUTTON_HIT_BACKGROUND;
extern QColor BUTTON_HIT_BORDER;
extern QColor BUTTON_HIT_TEXTCOLOR;
extern QColor BUTTON_NORMAL_BACKGROUND;
extern QColor BUTTON_NORMAL_BORDER;
extern QColor BUTTON_NORMAL_TEXTCOLOR;
extern QColor DEFAULT_TEXT_COLOR;
extern QColor DIALOG_TEXT_COLOR;
extern QColor DIALOG_TITEL_COLOR_OK;
extern QColor DIALOG_TITLE_COLOR_WARNING;
extern QColor LISTBOX_EVEN_COLOR;
extern QColor LISTBOX_ODD_COLOR;
extern QColor LISTBOX_SELECTION_START;
extern QColor LISTBOX_SELECTION_END;
extern QColor LISTBOX_TEXTCOLOR;
extern QColor LISTBOX_TEXTCOLOR_SELECTED;
extern QColor LISTBOX_TEXTCOLOR2;
extern QColor LISTBOX_TEXTCOLOR2_SELECTED;
extern QColor PROGRESSBAR_BACKGROUND;
extern QColor PROGRESSBAR_BORDER;
extern QColor PROGRESSBAR_TEXT;
extern QColor TEXTFIELD_BACKGROUND;
extern QColor TEXTFIELD_TEXTCOLOR;

extern QString APP_BACKGROUND;
extern QString APP_TITLE;

extern QString HTTP_API_LINK;       // API host + "/v1/"
extern QString URL_PRODUCT_DETAILS; // HTTP_API_LINK + "product_info_velline.php?product_id="
extern QString HTTP_HOME_LINK;      // home-page host
extern QString HTTP_STREAM_LINK;    // web host + "/zandrovex/2-qrx/audiodemos/"
extern QString HTTP_DOWNLOAD_LINK;  // web host + "/zandrovex/2-qrx/downloadsdemo/"
extern QString HTTP_THANKS_LINK;    // web host + "/ThanksWhite/thanks.php"
extern QString HTTP_MAIN_LINK;      // the program's web site
extern QString URL_UPDATE_PATH;     // update host + "/updates/quillora.xml"

// Configured values beside the 36 constants.
extern QString UPDATE_HOST;    // the update host, which also takes bug reports
extern QString STORE_DOMAIN;   // the domain the product-details view stays in
extern QString SUPPORT_EMAIL;
extern QString REPORT_EMAIL;

} // namespace AppColors
