#pragma once
#include <QDialog>
#include <QPointer>

class QLabel;
class QWebEnginePage;
class QWebEngineView;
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

    QWebEnginePage* page() const;
    WebSession* session() const { return m_session; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // The view lets the page go before the session or the window does.
    void releasePage();

    QPointer<WebSession> m_session;
    QWebEngineView* m_view = nullptr;
    QLabel* m_hint = nullptr;
};
