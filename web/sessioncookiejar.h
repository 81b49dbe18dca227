#pragma once
#include <QNetworkCookieJar>

class QWebEngineCookieStore;

// The program's cookie jar, kept equal to the browser engine's cookie store in both
// directions, so the hidden view and the program's own requests share one session.
class SessionCookieJar : public QNetworkCookieJar
{
    Q_OBJECT
public:
    SessionCookieJar(QWebEngineCookieStore* store, QObject* parent = nullptr);

    bool setCookiesFromUrl(const QList<QNetworkCookie>& cookies, const QUrl& url) override;

private:
    QWebEngineCookieStore* m_store;
};
