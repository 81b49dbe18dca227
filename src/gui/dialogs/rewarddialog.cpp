#include "gui/dialogs/rewarddialog.h"
#include "core/base/apppaths.h"
#include "core/base/clock.h"
#include "core/base/defaults.h"
#include "core/base/messagerouting.h"
#include "core/platform/openurl.h"
#include "core/settings/settings.h"
#include "gui/shell/dialogregistry.h"
#include "gui/widgets/shownsettings.h"
#include "gui/widgets/toolbutton.h"
#include "gui/widgets/widgetlook.h"
#include "gui/widgets/linkopener.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalMapper>
#include <QStringList>
#include <QUrl>
#include <QVBoxLayout>

namespace {
[[maybe_unused]] const bool kRegistered = DialogRegistry::registerPage(DialogRegistry::Reward, [](Settings& settings, QWidget* parent) -> QDialog* {
    return new RewardDialog(settings, parent);
});
}

namespace {
// Shared by the constructor and participate, so the number keeps its large rich-text size when it
// changes.
QString countText(int count)
{
    return QStringLiteral("<font size=8>%1</font>").arg(count);
}

void tell(const QString& text, QWidget* parent)
{
    MessageRouting::showMessage(QStringLiteral("提示"), text, parent);
}
}

// Only the end of the text is compared, so a trailing space would make a good address fail;
// participate passes the address trimmed.
bool RewardDialog::acceptedAddress(const QString& address)
{
    for (const char* suffix : {Defaults::kMailSuffixQq, Defaults::kMailSuffix163, Defaults::kMailSuffix126}) {
        if (address.endsWith(QString::fromUtf8(suffix), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

RewardDialog::RewardDialog(Settings& settings, QWidget* parent)
    : QDialog(parent)
    , m_settings(settings)
    , m_shown(new ShownSettings(settings, this))
{
    setFixedSize(443, 310);
    setWindowTitle(QStringLiteral("有奖参与"));
    setWindowIcon(QIcon(AppPaths::installFile(QStringLiteral("icon/title/jiang.ico"))));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    WidgetLook::setBackground(this, 255, 255, 255);

    auto* layout = new QVBoxLayout(this);

    m_laughButton = new ToolButton(QStringLiteral("icon/sysButton/Laugh.ico1"), this, 60);
    m_laughButton->setText(QStringLiteral("<font color='blue' size=6><B>今天很给力</B></font>"));
    m_numLabel = new QLabel(countText(m_settings.integer(SettingKey::MailClickNum)), this);
    connect(&m_settings, &Settings::changed, this, [this](SettingKey key) {
        if (key == SettingKey::MailClickNum)
            m_numLabel->setText(countText(m_settings.integer(SettingKey::MailClickNum)));
    });
    m_sadButton = new ToolButton(QStringLiteral("icon/sysButton/Sad.ico1"), this, 60);
    m_sadButton->setText(QStringLiteral("<font color='blue' size=6><B>今天不给力</B></font>"));
    auto* mapper = new QSignalMapper(this);
    connect(m_laughButton, &ToolButton::clicked, mapper, qOverload<>(&QSignalMapper::map));
    connect(m_sadButton, &ToolButton::clicked, mapper, qOverload<>(&QSignalMapper::map));
    mapper->setMapping(m_laughButton, QStringLiteral("0"));
    mapper->setMapping(m_sadButton, QStringLiteral("1"));
    connect(mapper, &QSignalMapper::mappedString, this, &RewardDialog::participate);
    auto* moodRow = new QHBoxLayout;
    moodRow->addWidget(m_laughButton);
    moodRow->addWidget(m_numLabel, 0, Qt::AlignCenter);
    moodRow->addWidget(m_sadButton);

    const QStringList lines{
        QStringLiteral("说明:"),
        QStringLiteral("1:为感谢很多忠实客户对我们一如既往的支持，我们特别新建此版块。"),
        QStringLiteral("2:每天点击试用后的心情图标，会向我们发送一封邮件，每个月月底"),
        QStringLiteral("如有中奖我们会将中奖的消息通过邮件的形式通知给你。"),
        QStringLiteral("5:如有安全软件阻止发送，请点允许即可。"),
        QStringLiteral("6:每天点一下，给你送惊喜！"),
        QString(),
        QStringLiteral("设置发送的邮箱地址(支持163，126，qq邮箱，其他暂不支持):"),
    };
    auto* explanation = new QLabel(lines.join(QStringLiteral("\r\n")), this);

    auto* smtpRow = new QHBoxLayout;
    auto* smtpLabel = new QLabel(QStringLiteral("如设置成qq邮箱，请将smtp服务开启，否则我们无法收到"), this);
    // Fonts wider than the ones the dialog was drawn for must not push the row out of it.
    smtpLabel->setWordWrap(true);
    smtpRow->addWidget(smtpLabel, 1);
    auto* smtpButton = new QPushButton(QStringLiteral("开启smtp方法"), this);
    WidgetLook::setButtonStyle(smtpButton, QSize(82, 25));
    smtpButton->ensurePolished();
    if (smtpButton->sizeHint().width() > smtpButton->width())
        smtpButton->setFixedWidth(smtpButton->sizeHint().width());
    connect(smtpButton, &QPushButton::clicked, this, &RewardDialog::openMailHelp);
    smtpRow->addWidget(smtpButton);

    auto* mailRow = new QHBoxLayout;
    m_addressEdit = new QLineEdit(this);
    m_passwdEdit = new QLineEdit(this);
    m_passwdEdit->setEchoMode(QLineEdit::Password);
    m_saveCheck = new QCheckBox(QStringLiteral("自动保存"), this);
    connect(m_saveCheck, &QCheckBox::stateChanged, this, &RewardDialog::saveMailToggled);
    mailRow->addWidget(new QLabel(QStringLiteral("邮箱地址:"), this));
    mailRow->addWidget(m_addressEdit);
    mailRow->addWidget(new QLabel(QStringLiteral("密码:"), this));
    mailRow->addWidget(m_passwdEdit);
    mailRow->addWidget(m_saveCheck);

    layout->addLayout(moodRow);
    layout->addWidget(explanation);
    layout->addLayout(smtpRow);
    layout->addLayout(mailRow);

    m_saveCheck->setFocus();

    // Kept as typed: what the file holds is what was in the fields.
    if (m_settings.isOn(SettingKey::MailSave)) {
        m_shown->show(SettingKey::MailAddress, [this] { return QVariant(m_addressEdit->text()); },
                      [this](const QVariant& value) { m_addressEdit->setText(value.toString()); });
        m_shown->show(SettingKey::MailPassword, [this] { return QVariant(m_passwdEdit->text()); },
                      [this](const QVariant& value) { m_passwdEdit->setText(value.toString()); });
        const QSignalBlocker quiet(m_saveCheck);
        m_saveCheck->setChecked(true);
    }
}

void RewardDialog::saveMailToggled(int state)
{
    const int save = state != Qt::Unchecked ? 1 : 0;
    QList<Settings::Change> changes{{SettingKey::MailSave, save}};
    // Unticked, nothing of the mail account stays in the file.
    if (save == 0) {
        m_shown->clear();   // the fields keep what was typed
        changes << Settings::Change{SettingKey::MailAddress, QString()} << Settings::Change{SettingKey::MailPassword, QString()};
    }
    m_settings.set(changes, this);
}

void RewardDialog::openMailHelp()
{
    // Without a browser the help's address is the one to keep: the home page's would replace
    // it on the clipboard.
    if (LinkOpener::open(QUrl(QString::fromUtf8(Defaults::kSmtpHelpUrl)), this, ExternalUrl::kWebSchemes))
        LinkOpener::open(QUrl(QString::fromUtf8(Defaults::kHomeUrl)), this, ExternalUrl::kWebSchemes);
}

void RewardDialog::participate(const QString&)
{
    const QString address = m_addressEdit->text().trimmed();
    if (address.isEmpty() || m_passwdEdit->text().trimmed().isEmpty()) {
        tell(QStringLiteral("<font color='red' size=5><B>请先填写好邮件信息！</B><BR></font>"), this);
        return;
    }
    if (!acceptedAddress(address)) {
        tell(QStringLiteral("<font color='red' size=5><B>请检查邮箱设置，支持163，126，qq邮箱，其他暂不支持！</B><BR></font>"), this);
        return;
    }
    const QDate today = AppClock::today();
    if (m_settings.date(SettingKey::MailClickDate) != today) {
        m_settings.set({{SettingKey::MailClickNum, m_settings.integer(SettingKey::MailClickNum) + 1},
                        {SettingKey::MailClickDate, today}},
                       this);
        tell(QStringLiteral("<font color='red' size=5><B>感谢您的参与！请注意每个月月末的邮件。</B><BR></font>"), this);
    } else {
        tell(QStringLiteral("<font color='red' size=5><B>今天已经提交过了！感谢您的参与！</B><BR></font>"), this);
    }
    close();
}

void RewardDialog::closeEvent(QCloseEvent* event)
{
    // The mail account is kept only when the user asked for it.
    if (m_saveCheck->isChecked()) {
        QList<Settings::Change> changes;
        // Ticked while open: both are saved; else only what changed.
        if (m_shown->filledWith(SettingKey::MailAddress).isNull())
            changes = {{SettingKey::MailAddress, m_addressEdit->text()}, {SettingKey::MailPassword, m_passwdEdit->text()}};
        else
            changes = m_shown->changes();
        if (!changes.isEmpty())
            m_settings.set(changes, this);
        m_shown->settle();
    }
    QDialog::closeEvent(event);
}
