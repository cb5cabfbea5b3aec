/*
 * Defines the session values declared for the whole process. logOutUser empties them and clears
 * the flag, then signals listeners and hides the sign-in controls. takeSentDetails overwrites the
 * account texts from a request as it was sent.
 */
#include "core/User.h"

#include "core/CoreEvents.h"
#include "core/Helper.h"
#include "core/StoreRequest.h"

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
    // The flag is cleared before signedOut is emitted, so handlers already see a signed-out
    // session.
    isSignIn = false;
    // The main window: sign-in label "SignIn", code panel on page 0.
    emit CoreEvents::instance().signedOut();
    Helper::ShowSignInControls(false);
}

void takeSentDetails(const StoreRequest &sent)
{
    // A field absent from the request empties its value, since value() answers empty. Earlier
    // details are replaced, not kept. ID, Password and the news flags are left as they are.
    Username = sent.value(QStringLiteral("Username"));
    FirstName = sent.value(QStringLiteral("FN"));
    LastName = sent.value(QStringLiteral("LN"));
    Country = sent.value(QStringLiteral("Country"));
    Question = sent.value(QStringLiteral("Question"));
    Answer = sent.value(QStringLiteral("Answer"));
}

} // namespace User
