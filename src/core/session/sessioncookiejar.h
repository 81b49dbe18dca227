#pragma once
#include <QList>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QPair>
#include <QUrl>

class QWebEngineCookieStore;

// The program's cookie jar, kept equal to the browser engine's cookie store in both
// directions, so the hidden view and the program's own requests share one session.
class SessionCookieJar : public QNetworkCookieJar
{
    Q_OBJECT
public:
    explicit SessionCookieJar(QObject* parent = nullptr);

    // From now on kept equal to this store; the cookies set before are handed to it first.
    void attach(QWebEngineCookieStore* store);

    bool setCookiesFromUrl(const QList<QNetworkCookie>& cookies, const QUrl& url) override;

private:
    void toStore(const QNetworkCookie& cookie, const QUrl& url);

    QWebEngineCookieStore* m_store = nullptr;
    QList<QPair<QNetworkCookie, QUrl>> m_early;   // set before a store was attached
};
