#pragma once
#include <QHash>
#include <QList>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QPair>
#include <QUrl>

#include <functional>

// The program's cookie jar, kept equal to the browser engine's cookie store in both
// directions, so the hidden view and the program's own requests share one session.
class SessionCookieJar : public QNetworkCookieJar
{
    Q_OBJECT
public:
    explicit SessionCookieJar(QObject* parent = nullptr);

    // From now on kept equal to the browser engine's cookie store: setInStore hands it a
    // cookie, and the store's own reports come to storeAdded and storeRemoved. The cookies
    // set before are handed to it first.
    using StoreSetter = std::function<void(const QNetworkCookie& cookie, const QUrl& origin)>;
    void attach(StoreSetter setInStore);
    // The store is gone: nothing more is handed to it.
    void detach();
    void storeAdded(const QNetworkCookie& cookie);
    void storeRemoved(const QNetworkCookie& cookie);

    bool setCookiesFromUrl(const QList<QNetworkCookie>& cookies, const QUrl& url) override;
    bool insertCookie(const QNetworkCookie& cookie) override;
    bool deleteCookie(const QNetworkCookie& cookie) override;
    QList<QNetworkCookie> cookies() const { return allCookies(); }
    // How many cookies wait for the engine's store (one per cookie, its newest value).
    qsizetype waitingForStore() const { return m_early.size(); }
    // Cookies kept from an earlier session of site, taken as they were (domain and path
    // untouched), and handed to the store as the site's own.
    void restore(const QList<QNetworkCookie>& cookies, const QUrl& site);

Q_SIGNALS:
    // A cookie was set, replaced or removed, from either side.
    void changed();

private:
    static constexpr qsizetype kEchoesKept = 32;

    void toStore(const QNetworkCookie& cookie, const QUrl& url);
    void keepForStore(const QNetworkCookie& cookie, const QUrl& url);
    QByteArray heldValue(const QByteArray& name) const;

    StoreSetter m_store;
    QList<QPair<QNetworkCookie, QUrl>> m_early;   // set before a store was attached
    // Values handed to the store and not yet reported back, oldest first, by name.
    QHash<QByteArray, QList<QByteArray>> m_handed;
};
