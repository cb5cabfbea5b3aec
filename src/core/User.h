#pragma once
// The signed-in session: the customer's account data as the store last sent it, and the flag
// every window reads. Plain process-wide values, used on the event loop only.
#include <QString>

class StoreRequest;

namespace User {

extern QString ID;
extern QString Username;
extern QString Password; // the password digest, never the typed text
extern QString FirstName;
extern QString LastName;
extern QString Country;
extern QString Question;
extern QString Answer;
extern QString NewsStore;  // "y" or "n", as the store sent it
extern QString NewsOffers; // likewise
extern bool isSignIn;

// Ends the session: empties the texts, clears isSignIn, resets the main window's sign-in
// label and code panel and hides the panel. Settings and DownloadCode stay.
void logOutUser();

// Takes the account details a request sent: "Username", "FN", "LN", "Country", "Question", "Answer".
void takeSentDetails(const StoreRequest &sent);

} // namespace User
