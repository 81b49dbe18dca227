#include "gui/dialogs/settingsdialog.h"
#include "core/base/apppaths.h"
#include "core/base/clock.h"
#include "core/base/messagerouting.h"
#include "core/net/webnotifier.h"
#include "core/run/dailyschedule.h"
#include "core/run/runpolicy.h"
#include "core/run/runreport.h"
#include "core/settings/settings.h"
#include "core/settings/siteroot.h"
#include "core/store/database.h"
#include "gui/shell/dialogregistry.h"
#include "gui/widgets/shownsettings.h"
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
#include <utility>

namespace {
[[maybe_unused]] const bool kRegistered = DialogRegistry::registerPage(DialogRegistry::Settings, [](Settings& settings, QWidget* parent) -> QDialog* {
    return new SettingsDialog(settings, parent);
});
[[maybe_unused]] const bool kAsks = DialogRegistry::registerAsker(DialogRegistry::Settings, [](QDialog* dialog, DialogRegistry::Ask what) {
    if (auto* settings = qobject_cast<SettingsDialog*>(dialog); settings && what == DialogRegistry::Ask::SiteAddress)
        settings->askForSite();
});

QLabel* refusalLabel(QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(QStringLiteral("color: red;"));
    label->hide();
    return label;
}

// Why an address can't be called, in the window's words (the notifier's are English).
QString addressRefusal(const QString& url)
{
    const QString why = WebNotifier::refusal(url);
    if (why.isEmpty())
        return QString();
    const QString words = failureWords(why);
    return QStringLiteral("<font color='red'>通知网址无效：%1</font>").arg(words.toHtmlEscaped());
}

void refuse(QLabel* label, const QString& why)
{
    label->setText(why);
    label->setVisible(!why.isEmpty());
}
}

SettingsDialog::SettingsDialog(Settings& settings, QWidget* parent)
    : QDialog(parent)
    , m_settings(settings)
    , m_shown(new ShownSettings(settings, this))
{
    WidgetLook::setBackground(this, 255, 255, 255);
    setWindowIcon(QIcon(AppPaths::installFile(QStringLiteral("icon/title/set.ico"))));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setWindowTitle(QStringLiteral("功能设置"));
    setStyleSheet(QStringLiteral("QGroupBox{color: rgb(0,128,0);font-weight:bold; }"));

    auto* siteGroup = new QGroupBox(QStringLiteral("妙鹿网站"), this);
    siteGroup->setStyleSheet(QStringLiteral("QGroupBox::title{color: rgb(0,128,0);}"));
    auto* siteLayout = new QVBoxLayout(siteGroup);
    m_siteEdit = new QLineEdit(siteGroup);
    m_siteEdit->setPlaceholderText(QStringLiteral("网站的根地址，如 https://www.example.com/"));
    m_siteEdit->setToolTip(QStringLiteral("登录页和试用列表页都在这个地址之下"));
    m_siteNote = refusalLabel(siteGroup);
    auto* siteRow = new QHBoxLayout;
    siteRow->addWidget(new QLabel(QStringLiteral("网站地址："), siteGroup));
    siteRow->addWidget(m_siteEdit, 1);
    siteLayout->addLayout(siteRow);
    siteLayout->addWidget(m_siteNote);
    // Shown as the root the three addresses follow from; written only when changed here.
    m_shown->show(SettingKey::RootUrl, [this] { return QVariant(m_siteEdit->text().trimmed()); },
                  [this](const QVariant&) { m_siteEdit->setText(m_settings.rootUrl()); });
    connect(m_siteEdit, &QLineEdit::textEdited, this, [this] { refuse(m_siteNote, QString()); });

    auto* group = new QGroupBox(QStringLiteral("保存妙鹿登录设置"), this);
    // The application style sheet whitens group titles for the blue main window.
    group->setStyleSheet(QStringLiteral("QGroupBox::title{color: rgb(0,128,0);}"));
    auto* groupLayout = new QVBoxLayout(group);

    m_userEdit = new QLineEdit(group);
    m_taobaoUserEdit = new QLineEdit(group);
    m_passwdEdit = new QLineEdit(group);
    m_passwdEdit->setEchoMode(QLineEdit::Password);
    m_saveInfoBox = new QCheckBox(QStringLiteral("保存信息"), group);
    m_showApplyViewBox = new QCheckBox(QStringLiteral("显示申请画面"), group);
    m_clearCacheBox = new QCheckBox(QStringLiteral("清空缓存"), group);
    m_showPasswdBox = new QCheckBox(QStringLiteral("登录时密码显示星号"), group);

    auto* userRow = new QHBoxLayout;
    userRow->addWidget(new QLabel(QStringLiteral("妙鹿用户名："), group));
    userRow->addWidget(m_userEdit);
    m_userRefusal = refusalLabel(group);
    userRow->addWidget(m_userRefusal);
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
    // Kept for the saved option: the run shows itself in the state box and the table either way.
    m_showApplyViewBox->setToolTip(QStringLiteral("保存“显示申请画面”选项；申请过程总是显示在状态框和结果表中"));
    boxRow->addWidget(m_showApplyViewBox);
    boxRow->addWidget(m_clearCacheBox);
    auto* maskRow = new QHBoxLayout;
    maskRow->addWidget(m_showPasswdBox);
    maskRow->addStretch(1);
    groupLayout->addLayout(userRow);
    groupLayout->addLayout(tbRow);
    groupLayout->addLayout(passwdRow);
    groupLayout->addLayout(boxRow);
    groupLayout->addLayout(maskRow);

    auto showText = [this](SettingKey key, QLineEdit* edit) {
        m_shown->show(key, [edit] { return QVariant(edit->text().trimmed()); },
                      [edit](const QVariant& value) { edit->setText(value.toString()); });
    };
    showText(SettingKey::LoginUser, m_userEdit);
    showText(SettingKey::TaobaoUser, m_taobaoUserEdit);
    showText(SettingKey::LoginPassword, m_passwdEdit);
    if (m_settings.savedPasswordUnreadable())
        m_passwdEdit->setPlaceholderText(QStringLiteral("保存的密码无法解开，请重新输入"));
    auto showBox = [this](SettingKey key, QCheckBox* box) {
        m_shown->show(key, [box] { return QVariant(box->isChecked() ? 1 : 0); },
                      [box](const QVariant& value) { box->setChecked(value.toInt() == 1); });
    };
    showBox(SettingKey::AutoLogin, m_saveInfoBox);
    showBox(SettingKey::ShowApplyView, m_showApplyViewBox);
    m_clearCacheBox->setChecked(false);

    // Saved as soon as it is ticked, as the login panel follows it.
    m_showPasswdBox->setChecked(m_settings.isOn(SettingKey::ShowPasswd));
    connect(m_showPasswdBox, &QCheckBox::stateChanged, this, &SettingsDialog::showPasswordToggled);
    connect(&m_settings, &Settings::changed, this, [this](SettingKey key) {
        if (key == SettingKey::ShowPasswd)
            m_showPasswdBox->setChecked(m_settings.isOn(SettingKey::ShowPasswd));
    });

    auto* daily = new QGroupBox(QStringLiteral("每天自动申请"), this);
    daily->setStyleSheet(QStringLiteral("QGroupBox::title{color: rgb(0,128,0);}"));
    auto* dailyLayout = new QVBoxLayout(daily);
    m_scheduleBox = new QCheckBox(QStringLiteral("每天自动申请"), daily);
    m_scheduleBox->setToolTip(QStringLiteral("程序运行时（窗口或托盘）按时开始申请，使用保存的账号、分类、排序和筛选"));
    m_scheduleTime = new QTimeEdit(daily);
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
        m_dayBoxes[day - 1] = box;
        dayRow->addWidget(box);
    }
    m_dayRefusal = refusalLabel(daily);
    dayRow->addWidget(m_dayRefusal);
    dayRow->addStretch(1);
    showBox(SettingKey::ScheduleOn, m_scheduleBox);
    m_shown->show(SettingKey::ScheduleTime, [this] { return QVariant(m_scheduleTime->time().toString(QStringLiteral("HH:mm"))); },
                  [this](const QVariant& value) {
                      m_scheduleTime->setTime(DailySchedule::fromSettings(1, value.toString(), QString()).time);
                  });
    m_shown->show(SettingKey::ScheduleDays,
                  [this] {
                      DailySchedule days;
                      days.days = 0;
                      for (int day = 1; day <= 7; ++day)
                          if (m_dayBoxes[day - 1]->isChecked())
                              days.days |= 1 << (day - 1);
                      return QVariant(days.daysText());
                  },
                  [this](const QVariant& value) {
                      const int days = DailySchedule::fromSettings(1, QString(), value.toString()).days;
                      for (int day = 1; day <= 7; ++day)
                          m_dayBoxes[day - 1]->setChecked(days & (1 << (day - 1)));
                  });
    auto syncSchedule = [this] {
        m_scheduleTime->setEnabled(m_scheduleBox->isChecked());
        for (QCheckBox* box : m_dayBoxes)
            box->setEnabled(m_scheduleBox->isChecked());
    };
    connect(m_scheduleBox, &QCheckBox::toggled, this, syncSchedule);
    syncSchedule();
    // A refusal goes as soon as what it was about changes.
    connect(m_scheduleBox, &QCheckBox::toggled, this, [this] {
        refuse(m_userRefusal, QString());
        refuse(m_dayRefusal, QString());
    });
    connect(m_userEdit, &QLineEdit::textEdited, this, [this] { refuse(m_userRefusal, QString()); });
    for (QCheckBox* box : m_dayBoxes)
        connect(box, &QCheckBox::toggled, this, [this] { refuse(m_dayRefusal, QString()); });

    m_notifyUrlEdit = new QLineEdit(daily);
    showText(SettingKey::NotifyUrl, m_notifyUrlEdit);
    m_notifyUrlEdit->setPlaceholderText(QStringLiteral("可选，如 https://ntfy.sh/主题"));
    m_notifyUrlEdit->setToolTip(QStringLiteral("申请结束时调用的网址：POST JSON，或含 {title}、{text} 时用 GET"));
    m_testNotifyButton = new QPushButton(QStringLiteral("发送测试通知"), daily);
    m_testNotifyLabel = new QLabel(daily);
    m_testNotifyLabel->setWordWrap(true);
    // What the label says is about the address it was said for.
    connect(m_notifyUrlEdit, &QLineEdit::textChanged, m_testNotifyLabel, &QLabel::clear);
    connect(m_testNotifyButton, &QPushButton::clicked, this, &SettingsDialog::sendTestNotice);
    auto* notifyRow = new QHBoxLayout;
    notifyRow->addWidget(new QLabel(QStringLiteral("通知网址："), daily));
    notifyRow->addWidget(m_notifyUrlEdit, 1);
    notifyRow->addWidget(m_testNotifyButton);
    dailyLayout->addLayout(timeRow);
    dailyLayout->addLayout(dayRow);
    m_scheduleNote = new QLabel(daily);
    m_scheduleNote->setTextFormat(Qt::PlainText);
    m_scheduleNote->setStyleSheet(QStringLiteral("color: gray;"));
    dailyLayout->addWidget(m_scheduleNote);
    connect(m_scheduleBox, &QCheckBox::toggled, this, &SettingsDialog::showNextRun);
    connect(m_scheduleTime, &QTimeEdit::timeChanged, this, &SettingsDialog::showNextRun);
    for (QCheckBox* box : m_dayBoxes)
        connect(box, &QCheckBox::toggled, this, &SettingsDialog::showNextRun);
    showNextRun();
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
    layout->addWidget(siteGroup);
    layout->addWidget(group);
    layout->addWidget(daily);
    layout->addLayout(buttonRow);
}

// The widgets and the notifier belong to this dialog through Qt's parent ownership, so nothing
// needs deleting by hand.
SettingsDialog::~SettingsDialog() = default;

DailySchedule SettingsDialog::shownSchedule() const
{
    DailySchedule schedule;
    schedule.enabled = m_scheduleBox->isChecked();
    schedule.time = m_scheduleTime->time();
    schedule.days = 0;
    for (int day = 1; day <= 7; ++day)
        if (m_dayBoxes[day - 1]->isChecked())
            schedule.days |= 1 << (day - 1);
    const bool switchedOnNow = schedule.enabled && !m_settings.isOn(SettingKey::ScheduleOn);
    schedule.since = switchedOnNow ? AppClock::now()
                                   : QDateTime::fromString(m_settings.text(SettingKey::ScheduleSince), Qt::ISODate);
    return schedule;
}

void SettingsDialog::showNextRun()
{
    const DailySchedule schedule = shownSchedule();
    const QDateTime now = AppClock::now();
    const QDate lastRun = m_settings.date(SettingKey::ScheduleLastRun);
    QString text = schedule.nextRunText(now, lastRun);
    const bool switchedOnNow = schedule.enabled && !m_settings.isOn(SettingKey::ScheduleOn);
    if (switchedOnNow && schedule.runsOn(now.date()) && now >= schedule.dueAt(now.date()) && lastRun != now.date())
        text += QStringLiteral("（今天的时间已过；现在就申请请按“开始申请”）");
    m_scheduleNote->setText(text);
    m_scheduleNote->setVisible(!text.isEmpty());
}

bool SettingsDialog::scheduleRefused()
{
    if (!m_scheduleBox->isChecked())
        return false;
    bool anyDay = false;
    for (QCheckBox* box : m_dayBoxes)
        anyDay = anyDay || box->isChecked();
    refuse(m_dayRefusal, anyDay ? QString() : QStringLiteral("每天自动申请至少要选一天"));
    const bool noAccount = m_userEdit->text().trimmed().isEmpty();
    refuse(m_userRefusal, noAccount ? QStringLiteral("每天自动申请需要妙鹿用户名") : QString());
    if (noAccount)
        m_userEdit->setFocus();
    else if (!anyDay)
        m_dayBoxes[0]->setFocus();
    return noAccount || !anyDay;
}

void SettingsDialog::save()
{
    // An address that can't be called keeps the whole dialog unsaved, in memory too: the
    // field says why and the dialog stays open.
    const QString url = m_notifyUrlEdit->text().trimmed();
    if (const QString why = url.isEmpty() ? QString() : addressRefusal(url); !why.isEmpty()) {
        m_testNotifyLabel->setText(why);
        m_notifyUrlEdit->setFocus();
        return;
    }
    const QString site = m_siteEdit->text().trimmed();
    const bool siteChanged = site != m_shown->filledWith(SettingKey::RootUrl).toString();
    if (siteChanged && !site.isEmpty()) {
        if (const auto why = SiteRoot::refusal(site)) {
            refuse(m_siteNote, QStringLiteral("网站地址无效：") + why->chinese);
            m_siteEdit->setFocus();
            return;
        }
    }
    if (scheduleRefused())
        return;
    // Only what was changed here: a value another dialog saved meanwhile stays.
    auto changes = m_shown->changes();
    // The root's field stands for the three addresses.
    for (qsizetype i = 0; i < changes.size(); ++i) {
        if (changes.at(i).first == SettingKey::RootUrl) {
            changes.removeAt(i);
            changes += m_settings.siteChanges(site.isEmpty() ? QString() : SiteRoot::normalised(site));
            break;
        }
    }
    // Switched on now: a time already past today waits for its next day.
    if (m_scheduleBox->isChecked() && !m_settings.isOn(SettingKey::ScheduleOn))
        changes.append({SettingKey::ScheduleSince, AppClock::now().toString(Qt::ISODate)});
    if (!changes.isEmpty())
        m_settings.set(changes, this);
    m_shown->settle();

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

void SettingsDialog::askForSite()
{
    refuse(m_siteNote, QStringLiteral("登录需要网站地址：请在这里填写妙鹿网站的地址，然后按确定"));
    m_siteEdit->setFocus(Qt::OtherFocusReason);
    m_siteEdit->selectAll();
}

void SettingsDialog::showPasswordToggled(int value)
{
    if (value == Qt::PartiallyChecked)
        return;
    const int shown = value == Qt::Checked ? 1 : 0;
    if (shown != m_settings.integer(SettingKey::ShowPasswd))
        m_settings.set(SettingKey::ShowPasswd, shown, this);
}

void SettingsDialog::sendTestNotice()
{
    const QString url = m_notifyUrlEdit->text().trimmed();
    if (const QString why = addressRefusal(url); !why.isEmpty()) {
        m_testNotifyLabel->setText(why);
        return;
    }
    if (!m_notifier) {
        m_notifier = new WebNotifier(this);
        connect(m_notifier, &WebNotifier::done, this, [this](const QString& failed) {
            m_testNotifyButton->setEnabled(true);
            // The answer is about the address that was tested: under another one it would mislead.
            if (m_notifyUrlEdit->text().trimmed() != std::exchange(m_testedUrl, QString()))
                return;
            m_testNotifyLabel->setText(failed.isEmpty() ? QStringLiteral("<font color='green'>测试通知已发送</font>")
                                                        : QStringLiteral("<font color='red'>测试通知没有发出：%1</font>")
                                                              .arg(failureWords(failed).toHtmlEscaped()));
        });
    }
    m_testedUrl = url;
    m_testNotifyButton->setEnabled(false);
    m_testNotifyLabel->setText(QStringLiteral("正在发送测试通知…"));
    Notice notice;
    notice.title = RunReport::title();
    notice.text = QStringLiteral("%1：测试通知").arg(RunReport::title());
    notice.fields = {{QStringLiteral("test"), true}};
    m_notifier->send(url, notice);
}
