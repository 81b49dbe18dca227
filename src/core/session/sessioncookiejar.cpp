#include "core/session/sessioncookiejar.h"

#include <QNetworkCookie>

SessionCookieJar::SessionCookieJar(QObject* parent)
    : QNetworkCookieJar(parent)
{
}

void SessionCookieJar::attach(StoreSetter setInStore)
{
    m_store = std::move(setInStore);
    for (const auto& [cookie, url] : std::as_const(m_early))
        toStore(cookie, url);
    m_early.clear();
}

void SessionCookieJar::detach()
{
    m_store = nullptr;
    m_handed.clear();
}

void SessionCookieJar::storeAdded(const QNetworkCookie& cookie)
{
    // The store reports in the order it took the values: that order decides which is newer.
    // A value of ours still on its way to the store comes after this one and wins in both;
    // otherwise the store holds this value now, and so must the jar.
    const auto it = m_handed.find(cookie.name());
    if (it != m_handed.end()) {
        const qsizetype at = it->indexOf(cookie.value());
        if (at < 0)
            return;   // the engine's own value, taken before ours: ours follows it
        it->remove(0, at + 1);
        if (!it->isEmpty())
            return;   // a newer value of ours is on its way
        m_handed.erase(it);
        // The echo of our last value: the jar already holds it unless the engine's own
        // value came in between and is older in the store's order.
        if (heldValue(cookie.name()) == cookie.value())
            return;
    }
    insertCookie(cookie);
}

void SessionCookieJar::storeRemoved(const QNetworkCookie& cookie)
{
    // Replacing a value reports the old one removed; while a value of ours is on its way the
    // store's removals are of older values. Otherwise only the value the store removed goes.
    if (m_handed.contains(cookie.name()))
        return;
    for (const QNetworkCookie& held : allCookies())
        if (held.name() == cookie.name() && held.value() == cookie.value()
            && (cookie.path().isEmpty() || held.path() == cookie.path()))
            deleteCookie(held);
}

QByteArray SessionCookieJar::heldValue(const QByteArray& name) const
{
    for (const QNetworkCookie& held : allCookies())
        if (held.name() == name)
            return held.value();
    return QByteArray();
}

bool SessionCookieJar::setCookiesFromUrl(const QList<QNetworkCookie>& cookies, const QUrl& url)
{
    bool added = false;
    for (const QNetworkCookie& cookie : cookies) {
        if (!QNetworkCookieJar::setCookiesFromUrl({cookie}, url))
            continue;
        added = true;
        if (m_store)
            toStore(cookie, url);
        else
            keepForStore(cookie, url);
    }
    return added;
}

void SessionCookieJar::keepForStore(const QNetworkCookie& cookie, const QUrl& url)
{
    // Most runs never start the engine, while every item page may set a cookie again: only
    // the newest value of each cookie waits.
    m_early.removeIf([&](const QPair<QNetworkCookie, QUrl>& kept) {
        return kept.first.name() == cookie.name() && kept.first.domain() == cookie.domain()
            && kept.first.path() == cookie.path() && kept.second.host() == url.host();
    });
    m_early.append({cookie, url});
}

void SessionCookieJar::toStore(const QNetworkCookie& cookie, const QUrl& url)
{
    QNetworkCookie forStore = cookie;
    // A cookie without a domain attribute belongs to the host alone; the store says so
    // by an empty domain and the origin URL.
    if (cookie.domain() == url.host())
        forStore.setDomain(QString());
    QList<QByteArray>& handed = m_handed[cookie.name()];
    handed.append(cookie.value());
    // An echo comes within moments; one that never comes must not keep values for a whole run.
    if (handed.size() > kEchoesKept)
        handed.removeFirst();
    m_store(forStore, url);
}

bool SessionCookieJar::insertCookie(const QNetworkCookie& cookie)
{
    const bool inserted = QNetworkCookieJar::insertCookie(cookie);
    if (inserted)
        Q_EMIT changed();
    return inserted;
}

bool SessionCookieJar::deleteCookie(const QNetworkCookie& cookie)
{
    const bool deleted = QNetworkCookieJar::deleteCookie(cookie);
    if (deleted)
        Q_EMIT changed();
    return deleted;
}

void SessionCookieJar::restore(const QList<QNetworkCookie>& cookies, const QUrl& site)
{
    for (const QNetworkCookie& cookie : cookies) {
        if (!insertCookie(cookie))
            continue;   // expired meanwhile
        if (m_store)
            toStore(cookie, site);
        else
            keepForStore(cookie, site);
    }
}
