#include "gui/dialogs/settingsdialog.h"
#include "gui/shell/scheduledruns.h"
#include "core/base/apppaths.h"
#include "core/base/globals.h"
#include "core/base/messagerouting.h"
#include "core/net/webnotifier.h"
#include "core/run/dailyschedule.h"
#include "core/run/runreport.h"
#include "core/run/runscheduler.h"
#include "core/settings/settingsfile.h"
#include "core/settings/settingsstore.h"
#include "core/settings/settingskeys.h"
#include "core/store/database.h"
#include "gui/shell/dialogregistry.h"
#include "gui/widgets/widgetlook.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMessageBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace {
[[maybe_unused]] const bool kRegistered = DialogRegistry::registerPage(DialogRegistry::Settings, [](QWidget* parent) -> QDialog* {
    return new SettingsDialog(parent);
});
}

SettingsDialog::SettingsDialog(QWidget* parent)
    : QDialog(parent)
{
    WidgetLook::setBackground(this, 255, 255, 255);
    setWindowIcon(QIcon(AppPaths::installFile(QStringLiteral("icon/title/set.ico"))));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setWindowTitle(QStringLiteral("功能设置"));
    setStyleSheet(QStringLiteral("QGroupBox{color: rgb(0,128,0);font-weight:bold; }"));

    auto* group = new QGroupBox(QStringLiteral("保存妙鹿登录设置"), this);
    // The application style sheet whitens group titles for the blue main window.
    group->setStyleSheet(QStringLiteral("QGroupBox::title{color: rgb(0,128,0);}"));
    auto* groupLayout = new QVBoxLayout(group);

    m_userEdit = new QLineEdit(group);
    m_taobaoUserEdit = new QLineEdit(group);
    m_passwdEdit = new QLineEdit(group);
    m_passwdEdit->setEchoMode(QLineEdit::Password);
    m_saveInfoBox = new QCheckBox(QStringLiteral("保存信息"), group);
    m_clearCacheBox = new QCheckBox(QStringLiteral("清空缓存"), group);
    m_showPasswdBox = new QCheckBox(QStringLiteral("登录时密码显示星号"), group);

    auto* userRow = new QHBoxLayout;
    userRow->addWidget(new QLabel(QStringLiteral("妙鹿用户名："), group));
    userRow->addWidget(m_userEdit);
    auto* tbRow = new QHBoxLayout;
    tbRow->addWidget(new QLabel(QStringLiteral("绑定淘宝用户名："), group));
    tbRow->addWidget(m_taobaoUserEdit);
    auto* passwdRow = new QHBoxLayout;
    passwdRow->addWidget(new QLabel(QStringLiteral("密码："), group));
    passwdRow->addWidget(m_passwdEdit);
    auto* boxRow = new QHBoxLayout;
    auto* nextStart = new QLabel(QStringLiteral("（下次启动时填入登录框）"), group);
    nextStart->setStyleSheet(QStringLiteral("color: gray;"));
    m_saveInfoBox->setToolTip(QStringLiteral("下次启动时把保存的账号和密码填入登录框；每天自动申请随时使用它们"));
    boxRow->addWidget(m_saveInfoBox);
    boxRow->addWidget(nextStart);
    boxRow->addStretch(1);
    boxRow->addWidget(m_clearCacheBox);
    auto* maskRow = new QHBoxLayout;
    maskRow->addWidget(m_showPasswdBox);
    maskRow->addStretch(1);
    groupLayout->addLayout(userRow);
    groupLayout->addLayout(tbRow);
    groupLayout->addLayout(passwdRow);
    groupLayout->addLayout(boxRow);
    groupLayout->addLayout(maskRow);

    m_userEdit->setText(ms_loginUser);
    m_taobaoUserEdit->setText(ms_taobaoUser);
    m_passwdEdit->setText(ms_loginPassword);
    m_saveInfoBox->setChecked(ms_autoLogin == 1);
    m_clearCacheBox->setChecked(false);

    connect(m_showPasswdBox, &QCheckBox::stateChanged, this, &SettingsDialog::showPasswordToggled);
    if (ms_showPasswd == 1)
        m_showPasswdBox->setChecked(true);

    auto* daily = new QGroupBox(QStringLiteral("每天自动申请"), this);
    daily->setStyleSheet(QStringLiteral("QGroupBox::title{color: rgb(0,128,0);}"));
    auto* dailyLayout = new QVBoxLayout(daily);
    const DailySchedule schedule = ScheduledRuns::savedSchedule();
    m_scheduleBox = new QCheckBox(QStringLiteral("每天自动申请"), daily);
    m_scheduleBox->setChecked(schedule.enabled);
    m_scheduleBox->setToolTip(QStringLiteral("程序运行时（窗口或托盘）按时开始申请，使用保存的账号、分类、排序和筛选"));
    m_scheduleTime = new QTimeEdit(schedule.time, daily);
    m_scheduleTime->setDisplayFormat(QStringLiteral("HH:mm"));
    auto* timeRow = new QHBoxLayout;
    timeRow->addWidget(m_scheduleBox);
    timeRow->addWidget(new QLabel(QStringLiteral("时间："), daily));
    timeRow->addWidget(m_scheduleTime);
    timeRow->addStretch(1);
    auto* dayRow = new QHBoxLayout;
    const QString dayNames = QStringLiteral("一二三四五六日");
    for (int day = 1; day <= 7; ++day) {
        QCheckBox* box = new QCheckBox(QStringLiteral("周") + dayNames.at(day - 1), daily);
        box->setChecked(schedule.days & (1 << (day - 1)));
        m_dayBoxes[day - 1] = box;
        dayRow->addWidget(box);
    }
    dayRow->addStretch(1);
    auto syncSchedule = [this] {
        m_scheduleTime->setEnabled(m_scheduleBox->isChecked());
        for (QCheckBox* box : m_dayBoxes)
            box->setEnabled(m_scheduleBox->isChecked());
    };
    connect(m_scheduleBox, &QCheckBox::toggled, this, syncSchedule);
    syncSchedule();

    m_notifyUrlEdit = new QLineEdit(ms_notifyUrl, daily);
    m_notifyUrlEdit->setPlaceholderText(QStringLiteral("可选，如 https://ntfy.sh/主题"));
    m_notifyUrlEdit->setToolTip(QStringLiteral("申请结束时调用的网址：POST JSON，或含 {title}、{text} 时用 GET"));
    m_testNotifyButton = new QPushButton(QStringLiteral("发送测试通知"), daily);
    m_testNotifyLabel = new QLabel(daily);
    m_testNotifyLabel->setWordWrap(true);
    connect(m_testNotifyButton, &QPushButton::clicked, this, &SettingsDialog::sendTestNotice);
    auto* notifyRow = new QHBoxLayout;
    notifyRow->addWidget(new QLabel(QStringLiteral("通知网址："), daily));
    notifyRow->addWidget(m_notifyUrlEdit, 1);
    notifyRow->addWidget(m_testNotifyButton);
    dailyLayout->addLayout(timeRow);
    dailyLayout->addLayout(dayRow);
    dailyLayout->addLayout(notifyRow);
    dailyLayout->addWidget(m_testNotifyLabel);

    m_okButton = new QPushButton(QStringLiteral("确定"), this);
    WidgetLook::setButtonStyle(m_okButton, QSize(75, 25));
    m_okButton->setDefault(true);   // Enter saves, Escape hides without saving
    connect(m_okButton, &QPushButton::clicked, this, &SettingsDialog::save);
    auto* buttonRow = new QHBoxLayout;
    buttonRow->addWidget(m_okButton, 0, Qt::AlignHCenter);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("<font color='red' size=4><B>注意:配置生效请按确定按钮。</B></font>"), this),
                      0, Qt::AlignHCenter);
    layout->addWidget(group);
    layout->addWidget(daily);
    layout->addLayout(buttonRow);
}

SettingsDialog::~SettingsDialog() = default;

void SettingsDialog::save()
{
    // An address that can't be called keeps the whole dialog unsaved, in memory too: the
    // field says why and the dialog stays open.
    const QString url = m_notifyUrlEdit->text().trimmed();
    if (const QString why = url.isEmpty() ? QString() : WebNotifier::refusal(url); !why.isEmpty()) {
        m_testNotifyLabel->setText(QStringLiteral("<font color='red'>通知网址无效：%1</font>").arg(why.toHtmlEscaped()));
        m_notifyUrlEdit->setFocus();
        return;
    }
    auto settings = openSettingsFile();

    ms_autoLogin = m_saveInfoBox->isChecked() ? 1 : 0;
    settings->setValue(QLatin1String(Keys::AutoLogin), ms_autoLogin);

    ms_loginUser = m_userEdit->text().trimmed();
    ms_taobaoUser = m_taobaoUserEdit->text().trimmed();
    ms_loginPassword = m_passwdEdit->text().trimmed();
    settings->setValue(QLatin1String(Keys::LoginUser), toBase64Value(ms_loginUser));
    settings->setValue(QLatin1String(Keys::TaobaoUser), toBase64Value(ms_taobaoUser));
    if (const auto sealed = SettingsFile::sealForSaving(ms_loginPassword, this))
        settings->setValue(QLatin1String(Keys::LoginPassword), *sealed);

    DailySchedule schedule;
    schedule.enabled = m_scheduleBox->isChecked();
    schedule.time = m_scheduleTime->time();
    schedule.days = 0;
    for (int day = 1; day <= 7; ++day)
        if (m_dayBoxes[day - 1]->isChecked())
            schedule.days |= 1 << (day - 1);
    ms_scheduleOn = schedule.enabled ? 1 : 0;
    ms_scheduleTime = schedule.timeText();
    ms_scheduleDays = schedule.daysText();
    settings->setValue(QLatin1String(Keys::ScheduleOn), ms_scheduleOn);
    settings->setValue(QLatin1String(Keys::ScheduleTime), ms_scheduleTime);
    settings->setValue(QLatin1String(Keys::ScheduleDays), ms_scheduleDays);
    ms_notifyUrl = url;
    settings->setValue(QLatin1String(Keys::NotifyUrl), ms_notifyUrl);
    SettingsFile::commitSave(*settings, this);
    RunScheduler::scheduleEdited();

    // The history is the user's: it goes only when they say so once more.
    if (m_clearCacheBox->isChecked()
        && QMessageBox::question(this, QStringLiteral("清空缓存"),
                                 QStringLiteral("清空缓存会删除所有申请记录，已申请过的商品下次会再次申请。确定清空吗？"),
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
               != QMessageBox::Yes)
        m_clearCacheBox->setChecked(false);
    if (m_clearCacheBox->isChecked()) {
        if (Database::clearTable(QStringLiteral("tbSucess"))) {
            MessageRouting::showMessage(QStringLiteral("提示"),
                                      QStringLiteral("<font size=4 color='red'><B>缓存文件清空完成！</B></font>"), this);
            m_clearCacheBox->setChecked(false);
        } else {
            // Said as it is: the history stays as it was.
            MessageRouting::showMessage(QStringLiteral("提示"),
                                      QStringLiteral("<font size=4 color='red'><B>缓存文件没有清空：%1</B></font>")
                                          .arg(Database::lastError().toHtmlEscaped()),
                                      this);
        }
    }
    close();
}

void SettingsDialog::showPasswordToggled(int value)
{
    int shown;
    if (value == Qt::Checked)
        shown = 1;
    else if (value == Qt::Unchecked)
        shown = 0;
    else
        return;
    if (shown == ms_showPasswd)
        return;
    ms_showPasswd = shown;
    auto settings = openSettingsFile();
    settings->setValue(QLatin1String(Keys::ShowPasswd), shown);
    SettingsFile::commitSave(*settings, this);
}

void SettingsDialog::sendTestNotice()
{
    const QString url = m_notifyUrlEdit->text().trimmed();
    if (const QString why = WebNotifier::refusal(url); !why.isEmpty()) {
        m_testNotifyLabel->setText(QStringLiteral("<font color='red'>通知网址无效：%1</font>").arg(why.toHtmlEscaped()));
        return;
    }
    if (!m_notifier) {
        m_notifier = new WebNotifier(this);
        connect(m_notifier, &WebNotifier::done, this, [this](const QString& failed) {
            m_testNotifyButton->setEnabled(true);
            m_testNotifyLabel->setText(failed.isEmpty()
                                           ? QStringLiteral("<font color='green'>测试通知已发送</font>")
                                           : QStringLiteral("<font color='red'>测试通知没有发出：%1</font>").arg(failed.toHtmlEscaped()));
        });
    }
    m_testNotifyButton->setEnabled(false);
    m_testNotifyLabel->setText(QStringLiteral("正在发送测试通知…"));
    Notice notice;
    notice.title = RunReport::title();
    notice.text = QStringLiteral("%1：测试通知").arg(RunReport::title());
    notice.fields = {{QStringLiteral("test"), true}};
    m_notifier->send(url, notice);
}
