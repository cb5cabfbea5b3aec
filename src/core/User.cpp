#include "core/User.h"

#include "core/Helper.h"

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
    // GAP: winMain::labelSignIn "SignIn" and page 0 of winMain::singedInControls once they exist.
    Helper::ShowSignInControls(false);
}

} // namespace User
