#include "gui/dialogs/settingsdialog.h"
#include "core/base/apppaths.h"
#include "core/base/globals.h"
#include "core/base/messagerouting.h"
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
    m_showApplyViewBox = new QCheckBox(QStringLiteral("显示申请画面"), group);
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
    boxRow->addWidget(m_saveInfoBox);
    boxRow->addWidget(m_showApplyViewBox);
    boxRow->addWidget(m_clearCacheBox);
    auto* maskRow = new QHBoxLayout;
    maskRow->addWidget(m_showPasswdBox);
    groupLayout->addLayout(userRow);
    groupLayout->addLayout(tbRow);
    groupLayout->addLayout(passwdRow);
    groupLayout->addLayout(boxRow);
    groupLayout->addLayout(maskRow);

    m_userEdit->setText(ms_loginUser);
    m_taobaoUserEdit->setText(ms_taobaoUser);
    m_passwdEdit->setText(ms_loginPassword);
    m_saveInfoBox->setChecked(ms_autoLogin == 1);
    m_showApplyViewBox->setChecked(ms_showApplyView == 1);
    m_clearCacheBox->setChecked(false);

    connect(m_showPasswdBox, &QCheckBox::stateChanged, this, &SettingsDialog::showPasswordToggled);
    if (ms_showPasswd == 1)
        m_showPasswdBox->setChecked(true);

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
    layout->addLayout(buttonRow);
}

SettingsDialog::~SettingsDialog() = default;

void SettingsDialog::save()
{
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

    ms_showApplyView = m_showApplyViewBox->isChecked() ? 1 : 0;
    settings->setValue(QLatin1String(Keys::ShowApplyView), ms_showApplyView);
    SettingsFile::commitSave(*settings, this);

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
