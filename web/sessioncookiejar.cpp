#include "web/sessioncookiejar.h"

#include <QNetworkCookie>
#include <QWebEngineCookieStore>

SessionCookieJar::SessionCookieJar(QWebEngineCookieStore* store, QObject* parent)
    : QNetworkCookieJar(parent)
    , m_store(store)
{
    connect(store, &QWebEngineCookieStore::cookieAdded, this, [this](const QNetworkCookie& cookie) {
        insertCookie(cookie);
    });
    connect(store, &QWebEngineCookieStore::cookieRemoved, this, [this](const QNetworkCookie& cookie) {
        deleteCookie(cookie);
    });
}

bool SessionCookieJar::setCookiesFromUrl(const QList<QNetworkCookie>& cookies, const QUrl& url)
{
    bool added = false;
    for (const QNetworkCookie& cookie : cookies) {
        if (!QNetworkCookieJar::setCookiesFromUrl({cookie}, url))
            continue;
        added = true;
        QNetworkCookie forStore = cookie;
        // A cookie without a domain attribute belongs to the host alone; the store says so
        // by an empty domain and the origin URL.
        if (cookie.domain() == url.host())
            forStore.setDomain(QString());
        m_store->setCookie(forStore, url);
    }
    return added;
}
