#include "gui/pages/handoffwindow.h"
#include "core/platform/ownlibraries.h"
#include "core/session/websession.h"

#include <QCloseEvent>
#include <QDebug>
#include <QLabel>
#include <QVBoxLayout>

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
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->addWidget(m_hint);
    resize(1000, 700);

    m_page = session->handOff();
    using CreateView = QWidget* (*)(QObject*, QWidget*);
    static const auto createView = reinterpret_cast<CreateView>(OwnLibraries::resolve("miaoluengineview", "miaolu_create_engine_view"));
    if (m_page && createView) {
        m_view = createView(m_page, this);
        layout->addWidget(m_view, 1);
    } else {
        m_hint->setText(QStringLiteral("浏览器组件无法加载，不能在这里完成登录。"));
        layout->addStretch(1);
    }
    connect(session, &WebSession::loggedIn, this, [this] {
        qDebug() << "hand-off finished";
        close();
    });
    // The session goes (a newer login replaced it): the page goes with it, and so does the window.
    connect(session, &WebSession::pageClosing, this, [this] {
        releasePage();
        m_session = nullptr;
        close();
    });
}

HandOffWindow::~HandOffWindow()
{
    releasePage();
}

QObject* HandOffWindow::page() const
{
    return m_view ? m_page.data() : nullptr;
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
