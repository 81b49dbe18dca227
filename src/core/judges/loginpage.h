#pragma once
// What the site's page at the login address says of a login.
#include "core/net/siteanswer.h"

#include <QString>

struct LoginPageVerdict
{
    enum class Kind {
        LoggedIn,    // both logged-in markers
        LoginForm,   // the login form again: the account or password refused, or a notice
        CodeAsked,   // the login form with a picture code: only a person can finish it
        ErrorPage,   // the site's error page
        Other,       // a page of its own (a slider, a verification): only a person can finish it
    };
    Kind kind = Kind::Other;
    QString account;   // LoggedIn: the account the page names; empty when it names none
};

namespace LoginPage {
bool showsMarkers(const QString& html);
// The account the logged-in page names: the title of its nickname element.
QString namedAccount(const QString& html);
LoginPageVerdict judge(const QString& html);

// Whether the site still takes a session as logged in, from its page at the login address.
enum class Check { LoggedIn, LoggedOut, Unknown };
// Unknown: the page did not come (no answer, an HTTP error, the error page, an empty one).
Check check(const SiteAnswer& page);
}
