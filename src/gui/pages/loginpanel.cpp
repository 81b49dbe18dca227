#include "gui/pages/loginpanel.h"
#include "core/run/runpolicy.h"
#include "core/base/apppaths.h"
#include "core/base/messagerouting.h"
#include "core/base/messages.h"
#include "core/net/netlimits.h"
#include "core/session/keptsession.h"
#include "core/session/websession.h"
#include "core/session/sessionslot.h"
#include "core/settings/settings.h"
#include "gui/pages/handoffwindow.h"
#include "gui/widgets/widgetlook.h"

#include <QDebug>
#include <QFileInfo>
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
const char kStateFailed[] = "<font color='yellow'>状态:登录失败</font>";

QHBoxLayout* row(QWidget* parent, const QString& caption, QLineEdit* edit)
{
    auto* layout = new QHBoxLayout;
    layout->addWidget(new QLabel(caption, parent));
    layout->addWidget(edit, 1);
    return layout;
}

QString reasonText(WebSession::Failure why, const QString& detail = QString())
{
    const QString because = detail.isEmpty() ? QString() : QStringLiteral("：") + failureWords(detail);
    switch (why) {
    case WebSession::Failure::Unreachable:
        return QStringLiteral("无法连接网站") + because;
    case WebSession::Failure::Rejected:
        return QStringLiteral("网站没有接受账号或密码");
    case WebSession::Failure::ErrorPage:
        return QStringLiteral("网站出错了");
    case WebSession::Failure::NeedsPerson:
        return QStringLiteral("网站要求人工验证");
    case WebSession::Failure::NoAnswer:
        return QStringLiteral("网站在限定时间内没有给出登录结果");
    case WebSession::Failure::LoadFailed:
        return QStringLiteral("无法打开网站") + because;
    case WebSession::Failure::Expired:
        return QStringLiteral("保存的登录已过期");
    case WebSession::Failure::HandOffClosed:
        return QStringLiteral("手动登录窗口已关闭，登录没有完成");
    case WebSession::Failure::None:
        break;
    }
    return QString();
}

const QString kOfferHint = QStringLiteral("，请点“手动登录”");
const QString kNoSite = QStringLiteral("还没有网站地址，请在功能设置中填写");
}

LoginPanel::LoginPanel(Settings& settings, SessionSlot& sessions, QWidget* parent)
    : QWidget(parent)
    , m_settings(settings)
    , m_sessions(sessions)
{
    auto* layout = new QVBoxLayout(this);
    // Room for the hand-off row within the window's start height.
    const QMargins margins = layout->contentsMargins();
    layout->setContentsMargins(margins.left(), 2, margins.right(), 2);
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
    m_browserButton = new QPushButton(QStringLiteral("在浏览器中登录"), group);
    m_handOffButton = new QPushButton(QStringLiteral("手动登录"), group);
    m_logoutButton = new QPushButton(QStringLiteral("退出登录"), group);
    m_reasonLabel = new QLabel(group);
    m_reasonLabel->setObjectName(QStringLiteral("loginReason"));
    m_reasonLabel->setTextFormat(Qt::PlainText);
    // The reason is what a person has to do next: whole, on as many lines as it takes at the
    // column's width (the panel grows), never wider than the fields make the column.
    m_reasonLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_reasonLabel->setWordWrap(true);
    m_reasonLabel->setMinimumWidth(1);

    auto* groupLayout = new QVBoxLayout(group);
    groupLayout->setSpacing(3);
    groupLayout->addLayout(row(group, QStringLiteral("妙鹿账号:"), m_userEdit));
    groupLayout->addLayout(row(group, QStringLiteral("绑定的淘宝账号:"), m_taobaoUserEdit));
    groupLayout->addLayout(row(group, QStringLiteral("密码:"), m_passwdEdit));
    groupLayout->addStretch(1);
    auto* buttonRow = new QHBoxLayout;
    buttonRow->addWidget(m_loginButton);
    buttonRow->addWidget(m_stateLabel, 3);
    buttonRow->addWidget(m_cancelButton);
    groupLayout->addLayout(buttonRow);
    auto* handRow = new QHBoxLayout;
    handRow->addWidget(m_browserButton);
    handRow->addWidget(m_handOffButton);
    handRow->addWidget(m_logoutButton);
    handRow->addStretch(1);
    groupLayout->addLayout(handRow);
    groupLayout->addWidget(m_reasonLabel);
    groupLayout->addStretch(1);

    m_passwdEdit->clearFocus();
    // "登录时密码显示星号" as saved, now and whenever 功能设置 changes it.
    auto applyMask = [this] {
        m_passwdEdit->setEchoMode(m_settings.isOn(SettingKey::ShowPasswd) ? QLineEdit::Password : QLineEdit::Normal);
    };
    applyMask();
    connect(&m_settings, &Settings::changed, this, [applyMask](SettingKey key) {
        if (key == SettingKey::ShowPasswd)
            applyMask();
    });
    const bool savedAccount = m_settings.isOn(SettingKey::AutoLogin);
    if (savedAccount) {
        m_userEdit->setText(m_settings.text(SettingKey::LoginUser));
        m_passwdEdit->setText(m_settings.text(SettingKey::LoginPassword));
        m_taobaoUserEdit->setText(m_settings.text(SettingKey::TaobaoUser));
    }
    m_stateLabel->setText(QString::fromUtf8(kStateNotLoggedIn));
    WidgetLook::setButtonStyle(m_loginButton, QSize(75, 25));
    WidgetLook::setButtonStyle(m_browserButton, QSize(100, 25));
    WidgetLook::setButtonStyle(m_handOffButton, QSize(75, 25));
    WidgetLook::setButtonStyle(m_logoutButton, QSize(75, 25));
    m_browserButton->setToolTip(QStringLiteral("在网站自己的页面上登录（可输入验证码等）"));
    WidgetLook::setButtonStyle(m_cancelButton, QSize(45, 25));
    m_loginButton->setShortcut(QKeySequence(Qt::ALT | Qt::Key_L));
    m_loginButton->setToolTip(QStringLiteral("登录 (Alt+L)"));
    connect(m_loginButton, &QPushButton::clicked, this, &LoginPanel::login);
    connect(m_cancelButton, &QPushButton::clicked, this, &LoginPanel::cancelLogin);
    m_loginClock.setInterval(250);
    connect(&m_loginClock, &QTimer::timeout, this, &LoginPanel::tickLogin);
    connect(m_browserButton, &QPushButton::clicked, this, &LoginPanel::loginInBrowser);
    connect(m_handOffButton, &QPushButton::clicked, this, &LoginPanel::finishByHand);
    connect(m_logoutButton, &QPushButton::clicked, this, &LoginPanel::logout);
    for (QLineEdit* edit : {m_userEdit, m_taobaoUserEdit, m_passwdEdit})
        connect(edit, &QLineEdit::returnPressed, m_loginButton, &QPushButton::click);
    // Sealed on another machine or for another user: said here, once, not an empty field.
    showState(kStateNotLoggedIn, savedAccount && m_settings.savedPasswordUnreadable()
                                     ? QStringLiteral("保存的密码无法解开，请重新输入")
                                     : QString());
    syncButtons();
    connect(&m_sessions, &SessionSlot::changed, this, &LoginPanel::syncButtons);
}

SiteAddresses LoginPanel::siteAddresses() const
{
    return {m_settings.loginUrl(), m_settings.rootUrl()};
}

WebSession* LoginPanel::current() const
{
    return m_sessions.current();
}

QString LoginPanel::keptFolder() const
{
    return KeptSession::folderFor(QFileInfo(AppPaths::settingsFile()).absolutePath());
}

QString LoginPanel::reason() const
{
    return m_reason;
}

void LoginPanel::showState(const char* state, const QString& why)
{
    m_stateLabel->setText(QString::fromUtf8(state));
    QString reason = why;
    // An attempt that ended without a new session leaves the one that works in use.
    const bool attemptEnded = state == kStateFailed || state == kStateNotLoggedIn;
    WebSession* working = current();
    if (attemptEnded && working && working->isLoggedIn() && working != m_pending)
        reason += (reason.isEmpty() ? QString() : QStringLiteral("，")) + QStringLiteral("仍以%1登录").arg(working->account());
    m_reason = reason;
    m_reasonLabel->setText(reason);
    m_reasonLabel->setVisible(!reason.isEmpty());
}

void LoginPanel::syncButtons()
{
    // Shown only when they apply, so the column stays as narrow as the fields.
    m_handOffButton->setVisible(!m_offered.isNull());
    m_logoutButton->setVisible(current() != nullptr);
}

bool LoginPanel::siteGiven()
{
    if (m_settings.hasSite())
        return true;
    qDebug() << "login: no site address in the settings";
    showState(kStateNotLoggedIn, kNoSite);
    return false;
}

void LoginPanel::login()
{
    if (!siteGiven()) {
        Q_EMIT siteMissing();
        return;
    }
    const QString user = m_userEdit->text().trimmed();
    const QString passwd = m_passwdEdit->text().trimmed();
    if (user.isEmpty() || passwd.isEmpty()) {
        MessageRouting::showMessage(QStringLiteral("提示"),
                                  Messages::credentialsMissing(), this);
        return;
    }
    withdrawOffer();
    startPasswordLogin(user, passwd, m_taobaoUserEdit->text().trimmed());
}

void LoginPanel::startPasswordLogin(const QString& user, const QString& passwd, const QString& taobao)
{
    showState(kStateLoggingIn, QString());
    startPending(new WebSession(this, siteAddresses(), user, passwd, taobao), Kind::Password);
}

void LoginPanel::startPending(WebSession* session, Kind kind)
{
    // A newer attempt replaces one still undecided; the working session stays in use
    // until a login succeeds. The panel owns the attempt until then.
    if (m_pending && m_pending != session)
        letGo(m_pending);
    if (m_handOff && m_handOff->session() != session)
        m_handOff->close();
    m_pending = session;
    m_pendingKind = kind;
    connect(session, &WebSession::loggedIn, this, &LoginPanel::onLoginSucceeded, Qt::UniqueConnection);
    connect(session, &WebSession::loginFailed, this, &LoginPanel::onLoginFailed, Qt::UniqueConnection);
    syncButtons();
    // A person finishing a login has no limit; the others count down to theirs.
    endLoginWait();
    if (kind != Kind::ByHand) {
        m_loginDeadline = QDeadlineTimer(NetLimits::current().loginMs);
        m_loginClock.start();
    }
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
    m_stateLabel->setText(QStringLiteral("<font color='yellow'>状态:登陆中，最多再等%1秒</font>").arg(seconds));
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
    m_lastFailure = WebSession::Failure::None;
    endLoginWait();
    showState(kStateNotLoggedIn, QStringLiteral("登录已取消"));
    syncButtons();
    Q_EMIT loginFailed();
}

void LoginPanel::resumeKeptSession()
{
    if (!m_settings.hasSite())
        return;
    const QString folder = keptFolder();
    const QString site = KeptSession::siteOf(m_settings.loginUrl());
    const QString savedUser = m_settings.text(SettingKey::LoginUser).trimmed();
    std::optional<KeptSession> kept;
    if (!savedUser.isEmpty()) {
        kept = KeptSession::load(folder, savedUser);
        if (kept && (kept->cookies.isEmpty() || kept->site != site))
            kept.reset();
    }
    if (!kept)
        kept = KeptSession::latest(folder, site);
    if (!kept)
        return;
    qDebug() << "resuming the kept session of" << kept->account << kept->savedAt;
    m_userEdit->setText(kept->account);
    m_taobaoUserEdit->setText(kept->taobao);
    // Should the site have ended it, the password typed or saved for the account logs in.
    m_fallbackPasswd = m_passwdEdit->text().trimmed();
    if (m_fallbackPasswd.isEmpty() && savedUser == kept->account)
        m_fallbackPasswd = m_settings.text(SettingKey::LoginPassword).trimmed();
    showState(kStateLoggingIn, QString());
    startPending(WebSession::resume(this, siteAddresses(), kept->account, m_fallbackPasswd, kept->taobao, kept->cookies), Kind::Kept);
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
        session->setParent(nullptr);   // from now on the slot's to let go
        WebSession* previous = current();
        m_sessions.set(session);
        if (previous && previous != session)
            letGo(previous);
        // Kept for the next start from now on, renewed while the site renews it.
        if (!SessionKeeper::of(session)) {
            auto* keeper = new SessionKeeper(session, keptFolder());
            connect(keeper, &SessionKeeper::saveFailed, this, &LoginPanel::keptSessionNotSaved);
            if (keeper->lastSaveFailed())
                Q_EMIT keptSessionNotSaved(keeper->lastFailure());
        }
        // The session in use: a run's new login shows again, and so does its loss for good.
        connect(session, &WebSession::renewed, this, &LoginPanel::onLoginSucceeded, Qt::UniqueConnection);
        connect(session, &WebSession::lost, this, &LoginPanel::onLoginFailed, Qt::UniqueConnection);
        withdrawOffer();
    } else if (m_pending || !session || session != current()) {
        // The working session's view showed the login again while a newer login is
        // still undecided: that one's outcome is what the panel shows next.
        return;
    }
    endLoginWait();
    // The working session confirmed again (a run logged in anew): nothing of the account
    // changes, whatever was typed into the fields since.
    showState(kStateLoggedIn, QString());
    syncButtons();
    Q_EMIT loggedIn();
}

void LoginPanel::onLoginFailed()
{
    auto* session = qobject_cast<WebSession*>(sender());
    if (session && session != m_pending) {
        // The working session lost its login during a run and could not log in again;
        // a newer login under way decides what the panel shows next.
        if (session == current() && !m_pending)
            showState(kStateFailed, reasonText(WebSession::Failure::Expired));
        return;
    }
    if (!session)
        return;
    m_pending = nullptr;
    endLoginWait();
    const WebSession::Failure why = session->failure();
    m_lastFailure = why;
    const QString account = session->account();
    const QString folder = keptFolder();
    qDebug() << "login failed" << int(why) << int(m_pendingKind);

    if (m_pendingKind == Kind::Kept) {
        letGo(session);
        if (why == WebSession::Failure::Expired) {
            // The site ended it: never tried again; the password follows, when known.
            KeptSession::forget(folder, account);
            if (!m_fallbackPasswd.isEmpty()) {
                startPasswordLogin(account, m_fallbackPasswd, session->taobaoAccount());
                return;
            }
            showState(kStateNotLoggedIn, reasonText(why) + QStringLiteral("，请输入密码登录"));
        } else {
            showState(kStateFailed, reasonText(why, session->failureDetail()));
        }
        syncButtons();
        Q_EMIT loginFailed();
        return;
    }
    if (why == WebSession::Failure::HandOffClosed) {
        // The page stays where the person left it: "手动登录" opens it again.
        showState(kStateNotLoggedIn, reasonText(why));
        offerHandOff(session);
        Q_EMIT loginFailed();
        return;
    }
    // A page that wants a person, or none within the limit: the person may finish it. A
    // password the site refused 3 times in a row is not posted a 4th time unasked.
    bool offer = why == WebSession::Failure::NeedsPerson || why == WebSession::Failure::NoAnswer;
    if (offer || why == WebSession::Failure::Rejected) {
        const int inARow = KeptSession::countFailedLogin(folder, account, m_settings.loginUrl());
        offer = offer || inARow >= KeptSession::kFailedLoginsForPerson;
    }
    const QString because = reasonText(why, session->failureDetail());
    showState(kStateFailed, offer ? because + kOfferHint : because);
    if (offer)
        offerHandOff(session);
    else
        letGo(session);
    Q_EMIT loginFailed();
}

void LoginPanel::offerHandOff(WebSession* session)
{
    if (m_offered && m_offered != session)
        letGo(m_offered);
    disconnect(session, nullptr, this, nullptr);
    m_offered = session;
    syncButtons();
}

void LoginPanel::withdrawOffer()
{
    if (m_offered) {
        if (m_handOff && m_handOff->session() == m_offered)
            m_handOff->close();
        letGo(m_offered);
    }
    m_offered = nullptr;
    syncButtons();
}

void LoginPanel::finishByHand()
{
    if (!m_offered)
        return;
    WebSession* session = m_offered;
    m_offered = nullptr;
    startPending(session, Kind::ByHand);
    showState(kStateLoggingIn, QStringLiteral("请在打开的窗口中完成登录"));
    openHandOff(session);
}

void LoginPanel::loginInBrowser()
{
    if (!siteGiven()) {
        Q_EMIT siteMissing();
        return;
    }
    const QString user = m_userEdit->text().trimmed();
    if (user.isEmpty()) {
        MessageRouting::showMessage(QStringLiteral("提示"), Messages::accountMissing(), this);
        return;
    }
    withdrawOffer();
    startPending(WebSession::byHand(this, siteAddresses(), user, m_taobaoUserEdit->text().trimmed()), Kind::ByHand);
    showState(kStateLoggingIn, QStringLiteral("请在打开的窗口中登录"));
    openHandOff(m_pending);
}

void LoginPanel::openHandOff(WebSession* session)
{
    if (m_handOff)
        m_handOff->close();
    m_handOff = new HandOffWindow(session, window());
    m_handOff->show();
    m_handOff->raise();
    m_handOff->activateWindow();
}

void LoginPanel::logout()
{
    if (m_runActive && m_runActive()) {
        MessageRouting::showMessage(QStringLiteral("提示"), Messages::logoutDuringRun(), this);
        return;
    }
    withdrawOffer();
    if (m_pending) {
        letGo(m_pending);
        m_pending = nullptr;
    }
    if (m_handOff)
        m_handOff->close();
    const QString folder = keptFolder();
    if (WebSession* session = current()) {
        if (SessionKeeper* keeper = SessionKeeper::of(session))
            keeper->forget();
        KeptSession::forget(folder, session->account());
        m_sessions.set(nullptr);
        letGo(session);
    }
    // A kept session not taken up (the site did not answer) goes too.
    if (const QString typed = m_userEdit->text().trimmed(); !typed.isEmpty())
        KeptSession::forget(folder, typed);
    qDebug() << "logged out";
    showState(kStateNotLoggedIn, QString());
    syncButtons();
    Q_EMIT loggedOut();
}

bool LoginPanel::loginWithSavedAccount()
{
    const QString user = m_settings.text(SettingKey::LoginUser);
    const QString password = m_settings.text(SettingKey::LoginPassword);
    if (user.trimmed().isEmpty() || password.trimmed().isEmpty())
        return false;
    // Nobody may be at the screen: no dialog, the reason is the outcome.
    if (!siteGiven()) {
        m_lastFailure = WebSession::Failure::None;
        Q_EMIT loginFailed();
        return true;
    }
    m_userEdit->setText(user);
    m_taobaoUserEdit->setText(m_settings.text(SettingKey::TaobaoUser));
    m_passwdEdit->setText(password);
    login();
    return true;
}
