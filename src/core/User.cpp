#include "core/User.h"

#include "core/StoreRequest.h"

#include "core/Helper.h"
#include "mainwindow/PagePanel.h"
#include "mainwindow/winMain.h"

#include <QLabel>

namespace User {

QString ID;
QString Username;
QString Password;
QString FirstName;
QString LastName;
QString Country;
QString Question;
QString Answer;
QString NewsStore;
QString NewsOffers;
bool isSignIn = false;

void logOutUser()
{
    Answer.clear();
    Country.clear();
    FirstName.clear();
    ID.clear();
    LastName.clear();
    NewsOffers.clear();
    NewsStore.clear();
    Password.clear();
    Question.clear();
    Username.clear();
    isSignIn = false;
    if (winMain *w = winMain::existing()) {
        if (w->labelSignIn)
            w->labelSignIn->setText(QStringLiteral("SignIn"));
        if (w->singedInControls)
            w->singedInControls->setValue(0);
    }
    Helper::ShowSignInControls(false);
}

void takeSentDetails(const StoreRequest &sent)
{
    Username = sent.value(QStringLiteral("Username"));
    FirstName = sent.value(QStringLiteral("FN"));
    LastName = sent.value(QStringLiteral("LN"));
    Country = sent.value(QStringLiteral("Country"));
    Question = sent.value(QStringLiteral("Question"));
    Answer = sent.value(QStringLiteral("Answer"));
}

} // namespace User
