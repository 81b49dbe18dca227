/*
 * Hosts the session's own web page so the user can finish a login by hand. The session keeps
 * ownership of the page, so each way out, whether a successful login, the page closing or the user
 * closing the window, deletes the view first. m_session becomes null once the window has finished
 * with the session.
 */
#include "gui/pages/handoffwindow.h"
#include "core/session/websession.h"

#include <QCloseEvent>
#include <QDebug>
#include <QLabel>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineView>

HandOffWindow::HandOffWindow(WebSession* session, QWidget* parent)
    : QDialog(parent, Qt::Window)
    , m_session(session)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("手动登录 - 妙鹿"));
    m_hint = new QLabel(QStringLiteral("网站要求在它自己的页面上完成登录（验证码、滑块、短信验证等）。"
                                       "请在下面的页面中完成登录，完成后本窗口自动关闭。"),
                        this);
    m_hint->setWordWrap(true);
    m_view = new QWebEngineView(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->addWidget(m_hint);
    layout->addWidget(m_view, 1);
    resize(1000, 700);

    m_view->setPage(session->handOff());
    connect(session, &WebSession::loginSucceeded, this, [this] {
        qDebug() << "hand-off finished";
        close();
    });
    // The session goes (a newer login replaced it): the page goes with it, and so does the window.
    connect(session, &WebSession::pageClosing, this, [this] {
        // Clearing the pointer below makes closeEvent skip endHandOff for a session that is
        // already closing its page.
        releasePage();
        m_session = nullptr;
        close();
    });
}

HandOffWindow::~HandOffWindow()
{
    releasePage();
}

QWebEnginePage* HandOffWindow::page() const
{
    return m_view ? m_view->page() : nullptr;
}

void HandOffWindow::releasePage()
{
    // The page is the session's: the view must not take it along.
    if (!m_view)
        return;
    m_view->hide();
    delete m_view;
    m_view = nullptr;
}

void HandOffWindow::closeEvent(QCloseEvent* event)
{
    releasePage();
    if (m_session) {
        // Disconnecting first keeps a pageClosing raised by endHandOff from re-entering close().
        // endHandOff is called only when the login was left unfinished.
        disconnect(m_session, nullptr, this, nullptr);
        if (!m_session->isLoggedIn())
            m_session->endHandOff();
        m_session = nullptr;
    }
    QDialog::closeEvent(event);
}
