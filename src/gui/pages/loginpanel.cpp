#include "gui/pages/loginpanel.h"
#include "core/base/globals.h"
#include "core/base/messagerouting.h"
#include "core/base/messages.h"
#include "core/net/netlimits.h"
#include "core/session/websession.h"
#include "gui/pages/runcontrols.h"
#include "gui/widgets/widgetlook.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
const char kStateNotLoggedIn[] = "<font color='yellow'>状态:未登录</font>";
const char kStateLoggingIn[] = "<font color='yellow'>状态:登陆中</font>";
const char kStateLoggedIn[] = "<font color='yellow'>状态:已登录</font>";

QString yellow(const QString& text)
{
    return QStringLiteral("<font color='yellow'>%1</font>").arg(text);
}

QString failureText(WebSession::LoginFailure why)
{
    switch (why) {
    case WebSession::LoginFailure::Refused: return QStringLiteral("账号或密码错误");
    case WebSession::LoginFailure::ErrorPage: return QStringLiteral("网站出错");
    case WebSession::LoginFailure::NoAnswer: return QStringLiteral("网站无响应");
    case WebSession::LoginFailure::Network: return QStringLiteral("无法连接网站");
    case WebSession::LoginFailure::Lost: return QStringLiteral("登录已失效，重新登录失败");
    case WebSession::LoginFailure::None: break;
    }
    return QString();
}

// "登录失败", with the reason when one is known.
QString failedText(WebSession::LoginFailure why)
{
    const QString reason = failureText(why);
    return reason.isEmpty() ? QStringLiteral("登录失败") : QStringLiteral("登录失败(%1)").arg(reason);
}

QHBoxLayout* row(QWidget* parent, const QString& caption, QLineEdit* edit)
{
    auto* layout = new QHBoxLayout;
    layout->addWidget(new QLabel(caption, parent));
    layout->addWidget(edit, 1);
    return layout;
}
}

LoginPanel::LoginPanel(QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->addStretch(1);
    auto* group = new QGroupBox(QStringLiteral("登录妙鹿"), this);
    group->setStyleSheet(QStringLiteral("QGroupBox::title{color:white}"));
    layout->addWidget(group);

    m_userEdit = new QLineEdit(group);
    m_taobaoUserEdit = new QLineEdit(group);
    m_passwdEdit = new QLineEdit(group);
    m_loginButton = new QPushButton(QStringLiteral("登录"), group);
    m_cancelButton = new QPushButton(QStringLiteral("取消"), group);
    m_cancelButton->setToolTip(QStringLiteral("放弃正在进行的登录"));
    m_cancelButton->hide();
    m_stateLabel = new QLabel(group);
    // The reasons of a failed login may be longer than the column is wide.
    m_stateLabel->setWordWrap(true);

    auto* groupLayout = new QVBoxLayout(group);
    groupLayout->addLayout(row(group, QStringLiteral("妙鹿账号:"), m_userEdit));
    groupLayout->addLayout(row(group, QStringLiteral("绑定的淘宝账号:"), m_taobaoUserEdit));
    groupLayout->addLayout(row(group, QStringLiteral("密码:"), m_passwdEdit));
    groupLayout->addStretch(1);
    auto* buttonRow = new QHBoxLayout;
    buttonRow->addWidget(m_loginButton);
    buttonRow->addWidget(m_cancelButton);
    buttonRow->addWidget(m_stateLabel, 3);
    groupLayout->addLayout(buttonRow);
    groupLayout->addStretch(1);

    m_passwdEdit->clearFocus();
    m_passwdEdit->setEchoMode(ms_showPasswd == 1 ? QLineEdit::Password : QLineEdit::Normal);
    if (ms_autoLogin == 1) {
        m_userEdit->setText(ms_loginUser);
        m_passwdEdit->setText(ms_loginPassword);
        m_taobaoUserEdit->setText(ms_taobaoUser);
    }
    m_stateLabel->setText(QString::fromUtf8(kStateNotLoggedIn));
    WidgetLook::setButtonStyle(m_loginButton, QSize(75, 25));
    WidgetLook::setButtonStyle(m_cancelButton, QSize(45, 25));
    m_loginButton->setShortcut(QKeySequence(Qt::ALT | Qt::Key_L));
    m_loginButton->setToolTip(QStringLiteral("登录 (Alt+L)"));
    connect(m_loginButton, &QPushButton::clicked, this, &LoginPanel::login);
    connect(m_cancelButton, &QPushButton::clicked, this, &LoginPanel::cancelLogin);
    m_loginClock.setInterval(250);
    connect(&m_loginClock, &QTimer::timeout, this, &LoginPanel::tickLogin);
    for (QLineEdit* edit : {m_userEdit, m_taobaoUserEdit, m_passwdEdit})
        connect(edit, &QLineEdit::returnPressed, m_loginButton, &QPushButton::click);
}

void LoginPanel::login()
{
    const QString user = m_userEdit->text().trimmed();
    const QString passwd = m_passwdEdit->text().trimmed();
    if (user.isEmpty() || passwd.isEmpty()) {
        MessageRouting::showMessage(QStringLiteral("提示"),
                                  Messages::credentialsMissing(), this);
        return;
    }
    m_stateLabel->setText(QString::fromUtf8(kStateLoggingIn));
    // A newer attempt replaces one still undecided; the working session stays in use
    // until a login succeeds. The panel owns the attempt until then.
    if (m_pending)
        letGo(m_pending);
    m_pending = new WebSession(this, user, passwd, m_taobaoUserEdit->text().trimmed());
    connect(m_pending, &WebSession::loginSucceeded, this, &LoginPanel::onLoginSucceeded);
    connect(m_pending, &WebSession::loginFailed, this, &LoginPanel::onLoginFailed);
    m_loginDeadline = QDeadlineTimer(NetLimits::current().loginMs);
    m_loginShown = -1;
    m_loginClock.start();
}

void LoginPanel::tickLogin()
{
    if (!m_pending) {
        endLoginWait();
        return;
    }
    const NetLimits::Limits& limits = NetLimits::current();
    const qint64 left = m_loginDeadline.remainingTime();
    if (limits.loginMs - left < limits.loginPatienceMs)
        return;
    m_cancelButton->show();
    const int seconds = int(qMax<qint64>(0, (left + 999) / 1000));
    if (seconds == m_loginShown)
        return;
    m_loginShown = seconds;
    m_stateLabel->setText(yellow(QStringLiteral("状态:登陆中，最多再等%1秒").arg(seconds)));
}

void LoginPanel::endLoginWait()
{
    m_loginClock.stop();
    m_loginShown = -1;
    // Focus on a button that goes away would be lost; it goes back to the login.
    if (m_cancelButton->hasFocus())
        m_loginButton->setFocus();
    m_cancelButton->hide();
}

void LoginPanel::cancelLogin()
{
    if (!m_pending)
        return;
    letGo(m_pending);
    m_pending = nullptr;
    endLoginWait();
    showAfterAttempt(QStringLiteral("登录已取消"));
}

void LoginPanel::showAfterAttempt(const QString& outcome)
{
    QString text = QStringLiteral("状态:") + outcome;
    if (ms_webSession && ms_webSession->isLoggedIn())
        text += QStringLiteral("，仍以%1登录").arg(ms_webSession->account().toHtmlEscaped());
    m_stateLabel->setText(yellow(text));
    // Start follows the session that works, whatever the attempt did.
    RunControls::syncButtons();
}

void LoginPanel::letGo(WebSession* session)
{
    // Only the panel's own connections: a run may be waiting on the session's next outcome.
    disconnect(session, nullptr, this, nullptr);
    session->retire();
}

void LoginPanel::onLoginSucceeded()
{
    auto* session = qobject_cast<WebSession*>(sender());
    if (session && session == m_pending) {
        m_pending = nullptr;
        session->setParent(nullptr);   // from now on released with ms_webSession
        WebSession* previous = ms_webSession;
        ms_webSession = session;
        connect(session, &QObject::destroyed, this, [](QObject* gone) {
            if (ms_webSession == gone) {
                ms_webSession = nullptr;
                RunControls::syncButtons();
            }
        });
        if (previous && previous != session)
            letGo(previous);
        // The accounts the session logged in with, not what the fields hold by now.
        ms_loginUser = session->account();
        ms_taobaoUser = session->taobaoAccount();
    } else if (m_pending || !session || session != ms_webSession) {
        // The working session's view showed the login again while a newer login is
        // still undecided: that one's outcome is what the panel shows next.
        return;
    }
    endLoginWait();
    // The working session confirmed again (a run logged in anew): nothing of the account
    // changes, whatever was typed into the fields since.
    m_stateLabel->setText(QString::fromUtf8(kStateLoggedIn));
    Q_EMIT loggedIn();
}

void LoginPanel::onLoginFailed()
{
    auto* session = qobject_cast<WebSession*>(sender());
    if (session && session != m_pending) {
        // The working session lost its login during a run and could not log in again;
        // a newer login under way decides what the panel shows next.
        if (session == ms_webSession && !m_pending)
            showAfterAttempt(failedText(session->loginFailure()));
        return;
    }
    const QString why = failedText(session ? session->loginFailure() : WebSession::LoginFailure::None);
    if (m_pending) {
        letGo(m_pending);
        m_pending = nullptr;
    }
    endLoginWait();
    showAfterAttempt(why);
}
