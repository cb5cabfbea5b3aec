#pragma once
// The fixed country and security-question lists of the account forms, read from resources/.
#include <QStringList>

class QComboBox;

// The rows of the sign-in window's country pop-up: the prompt, "-", eight favourites, "-",
// then the other countries in their fixed order (198 rows).
QStringList countryList();

// The rows of the security-question pop-ups: the prompt, then 14 questions.
QStringList questionList();

// The account window's arrangement: the eight favourites, "-", then all 195 names with the
// favourites at their alphabetical places; no prompt row.
QStringList accountCountryList();

// Fills a pop-up menu with rows; a row "-" becomes a separator that cannot be chosen but
// keeps "-" as its row text. Row 0 is chosen afterwards.
void fillPopUpRows(QComboBox *popUp, const QStringList &rows);
