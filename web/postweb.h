#pragma once
#include <QObject>
#include <QHash>
#include <QSet>
#include <QString>
#include <memory>

class QNetworkAccessManager;
class QNetworkReply;
class QWebEngineProfile;
class QWebEngineView;
class SessionCookieJar;

// The web session with the site: a hidden browser view on its own off-the-record
// profile and one network manager whose cookies are kept equal to the view's. Logs in
// at construction and tells the outcome from the page the view shows.
class CPostWeb : public QObject
{
    Q_OBJECT
public:
    CPostWeb(QObject* parent, QString user, QString passwd);
    ~CPostWeb() override;

    // Loads an item's page into the hidden view and waits for it (bounded); the page's
    // HTML, or an empty text when it did not load in time.
    QString loadItemPage(const QString& itemUrl);
    // Posts the application for one item through the session and waits for the answer
    // (bounded); the answer's body, empty on failure.
    QByteArray applyItem(const QString& itemId);

    // Lets go of this session; deleted once no call of it is waiting.
    void retire();

    QNetworkAccessManager* manager() const { return m_manager; }

Q_SIGNALS:
    void sigLoginSucess();
    void sigLoginFail();

public Q_SLOTS:
    void sltWebViewFinish(bool isfinish);

private:
    void sendLogin();
    void loginReplyFinished(QNetworkReply* reply);
    void loadLoginPage();
    void judgePage(const QString& html);

    std::unique_ptr<QWebEngineProfile> m_profile;
    std::unique_ptr<QWebEngineView> m_webView;
    QNetworkAccessManager* m_manager = nullptr;       // owned by this object
    QNetworkAccessManager* m_applyManager = nullptr;  // the same manager, taken again per application
    SessionCookieJar* m_jar = nullptr;
    QString m_user;
    QString m_passwd;
    QSet<QByteArray> m_awaitedCookies;          // login cookies not yet in the view's store
    QHash<QByteArray, QByteArray> m_storeCookies; // what the store holds, by name
    bool m_loginPageRequested = false;
    int m_busy = 0;
    bool m_retired = false;
};
