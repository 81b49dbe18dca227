#pragma once
#include <QObject>
#include <QPointer>

class WebSession;

// The session of the last successful login: the one a run takes and "退出登录" lets go. One
// object of the window (or of the headless program) holds it; whoever needs it asks here.
class SessionSlot : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    // The session goes with the slot (before the application, whose engine it may use).
    ~SessionSlot() override;

    WebSession* current() const { return m_session.data(); }
    // The current session is logged in.
    bool loggedIn() const;
    // Takes the session (null: none); the earlier one is the caller's to let go.
    void set(WebSession* session);

Q_SIGNALS:
    void changed();

private:
    QPointer<WebSession> m_session;
};
