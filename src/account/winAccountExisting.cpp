#include "account/winAccount.h"

// Apart from the window itself: the downloads ask for it, and winAccount.cpp reaches the other
// windows and the web views.
QPointer<winAccount> winAccount::openWindow;

winAccount *winAccount::existing()
{
    return openWindow;
}
