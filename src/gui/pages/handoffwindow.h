#pragma once
#include <QDialog>
#include <QPointer>

class QLabel;
#include "core/session/websession.h"

// The login handed to a person: the session's own page (same profile, same cookies) in a
// browser view, at the point the site stopped. Closes itself once the page shows the
// logged-in markers; closed before that, the session's login fails (HandOffClosed).
class HandOffWindow : public QDialog
{
    Q_OBJECT
public:
    // Takes the session's page (WebSession::handOff). Deletes itself when closed.
    HandOffWindow(WebSession* session, QWidget* parent);
    ~HandOffWindow() override;

    // The engine's page shown (a QWebEnginePage); null once let go, or when the engine's
    // view can't be loaded.
    QObject* page() const;
    WebSession* session() const { return m_session; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // The view lets the page go before the session or the window does.
    void releasePage();

    QPointer<WebSession> m_session;
    QWidget* m_view = nullptr;   // the engine's view, from its own library
    QPointer<QObject> m_page;
    QLabel* m_hint = nullptr;
};
