#pragma once
// A login kept between starts of the window and of miaolu-cli: one account's cookies for the
// site, sealed with the password key (platform/passwordvault) in an owner-only file of the
// folder "sessions" beside the settings file. Never a cookie in clear on disk.
#include <QDateTime>
#include <QList>
#include <QNetworkCookie>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <optional>

class WebSession;

struct KeptSession
{
    QString account;
    QString taobao;
    QString site;                  // scheme://host:port of the login address it belongs to
    QDateTime savedAt;
    QList<QNetworkCookie> cookies; // the site's own; none when only the count below is kept
    int failedLogins = 0;          // logins of the account the site refused in a row

    // The folder of the kept sessions of the settings that live in settingsFolder.
    static QString folderFor(const QString& settingsFolder);
    // The file of one account (its name tells nothing of the account).
    static QString fileFor(const QString& folder, const QString& account);
    // The site a login address belongs to: "scheme://host:port".
    static QString siteOf(const QString& loginUrl);
    // Only the cookies a site of that address may read: a kept session holds no other site's.
    static QList<QNetworkCookie> forSite(const QList<QNetworkCookie>& cookies, const QString& loginUrl);

    // The kept record of the account, when one can be read: a file only the user may write,
    // sealed with the user's key (no key, another key, a damaged or foreign file: none).
    static std::optional<KeptSession> load(const QString& folder, const QString& account);
    // The account whose session was kept last for this site; none when no live one is kept.
    static std::optional<KeptSession> latest(const QString& folder, const QString& site);
    // Sealed and put in place in one step; false (and why) when the key or the folder refused.
    bool save(const QString& folder, QString* why = nullptr) const;
    // Forgets everything kept for the account; true when nothing is left of it.
    static bool forget(const QString& folder, const QString& account);

    // One more login of the account that the site refused (its login form again, or a page
    // that wants a person): how many in a row now. The kept cookies stay.
    static int countFailedLogin(const QString& folder, const QString& account, const QString& loginUrl);
    // Logins refused in a row before the program stops trying and asks for a person.
    static constexpr int kFailedLoginsForPerson = 3;
};

// Keeps the session in use for its account while it lasts: saves its cookies at each
// success and once they have settled after a change, and forgets them when a run found the
// session gone for good. A session let go is never written again.
class SessionKeeper : public QObject
{
    Q_OBJECT
public:
    // A child of the session; saves at once when the session is logged in.
    SessionKeeper(WebSession* session, QString folder);
    // The keeper of a session, if it has one.
    static SessionKeeper* of(const WebSession* session);
    // Forgets the kept session and keeps nothing more of this one (退出登录).
    void forget();
    // Writes now what is pending.
    void flush();
    bool lastSaveFailed() const { return m_failed; }
    QString lastFailure() const { return m_why; }

Q_SIGNALS:
    // A save failed (a full disk, the key can't be used) after one that did not: once, until
    // a save succeeds again. The construction's own save fails before anyone listens: ask
    // lastSaveFailed() then.
    void saveFailed(const QString& why);

public:
    static constexpr int kSettleMs = 2000;

private:
    void save();

    QPointer<WebSession> m_session;
    QString m_folder;
    QTimer m_settle;
    bool m_stopped = false;
    bool m_failed = false;
    QString m_why;
    QList<QByteArray> m_lastSaved;   // the cookies last written, as written
};
