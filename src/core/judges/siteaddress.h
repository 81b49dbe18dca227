#pragma once
// Where an answer of the site points, judged against the site's login address.
#include "core/net/siteanswer.h"

#include <QString>
#include <QUrl>

namespace SiteAddress {
// The login address, whatever the site adds to its query ("/?ReturnUrl=%2FHome%2FApply"):
// same scheme, host, port and path, and every query item of the login address kept.
bool isLoginAddress(const QUrl& candidate, const QUrl& login);
// Whether the HTML holds a form that posts to the login address (any query added to it).
bool holdsLoginForm(const QString& html, const QString& loginUrl);
// The text up to its first NUL: what follows one is no page.
QString beforeNul(const QString& text);
// Why an answer is no page of the site (it did not come whole, an HTTP status other than 2xx,
// empty, the site's error page); empty when it is one, and then *html holds its text.
QString whyNotAPage(const SiteAnswer& answer, QString* html);
}
