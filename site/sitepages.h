#pragma once
// The site's pages as bytes. The program cuts values out of them by fixed markers, so
// every marker appears once, in front of anything that could be mistaken for it.
#include "site/trialsite.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

namespace SitePages {

struct ListView {
    QList<TrialSite::Item> items;   // the items of this page
    int category = 0;
    int sortKind = 1;
    int direction = 1;
    int page = 1;
    int pageCount = 0;   // 0: nothing listed, no pager
    int total = 0;
};

// viewer: the account of a valid session, which the top bar greets by nickname (its login
// name in the title). formAction: where the login form posts (a site may add a return
// address to it). captchaCode: when set, the form asks for this picture code too.
QByteArray loginPage(const QString& root, const std::optional<TrialSite::Account>& viewer, const QString& notice,
                     const QList<TrialSite::Item>& hot, const QString& formAction = QStringLiteral("/"),
                     const QString& captchaCode = QString());
QByteArray listPage(const QString& root, const std::optional<TrialSite::Account>& viewer, const ListView& view);
QByteArray itemPage(const QString& root, const std::optional<TrialSite::Account>& viewer, const TrialSite::Item& item,
                    const QList<TrialSite::Item>& related);
// The same item as a redesigned site would show it: none of the old page's markers.
QByteArray itemPageNewLayout(const QString& root, const std::optional<TrialSite::Account>& viewer,
                             const TrialSite::Item& item);
// The step a site puts between the login form and the session: the code to type (code set),
// or a button to press (code empty). Posts to "/verify".
QByteArray verifyPage(const QString& code, const QString& notice);
QByteArray rankPage(const QString& root, const std::optional<TrialSite::Account>& viewer,
                    const QList<TrialSite::Item>& top);
QByteArray errorPage(int status);      // the site's own error page: "程序出错了"
// What a proxy in front of the site answers (nginx's page), grown to minBytes with the
// padding lines nginx itself adds.
QByteArray gatewayPage(int status, qint64 minBytes = 0);
// The page (UTF-8) grown to at least minBytes by a long footer in front of its "</body>",
// counted in the charset it will be sent in (empty: UTF-8); as it was when that long already.
QByteArray withLongFooter(const QByteArray& page, qint64 minBytes, const QByteArray& charset = QByteArray());
QByteArray notFoundPage();
QByteArray badRequestPage(int status);
QByteArray redirectBody(const QString& location);
QByteArray styleSheet();
QByteArray script();
QByteArray thumbnailPng(const QString& id);

}
