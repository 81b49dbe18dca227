#include "gui/dialogs/settingsdialog.h"
#include "core/base/apppaths.h"
#include "core/base/commonservices.h"
#include "core/settings/settingsfile.h"
#include "core/base/globals.h"
#include "core/settings/settingskeys.h"
#include "gui/shell/dialogregistry.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QVBoxLayout>

namespace {
[[maybe_unused]] const bool kRegistered = Pages::registerPage(Pages::Settings, [](QWidget* parent) -> QDialog* {
    return new CSoftSetDlg(parent);
});
}

CSoftSetDlg::CSoftSetDlg(QWidget* parent)
    : QDialog(parent)
{
    CommonMiaolu::setBackground(this, 255, 255, 255);
    setWindowIcon(QIcon(AppPaths::installFile(QStringLiteral("icon/title/set.ico"))));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setWindowTitle(QStringLiteral("功能设置"));
    setStyleSheet(QStringLiteral("QGroupBox{color: rgb(0,128,0);font-weight:bold; }"));

    auto* group = new QGroupBox(QStringLiteral("保存妙鹿登录设置"), this);
    // The application style sheet whitens group titles for the blue main window.
    group->setStyleSheet(QStringLiteral("QGroupBox::title{color: rgb(0,128,0);}"));
    auto* groupLayout = new QVBoxLayout(group);

    m_userEdit = new QLineEdit(group);
    m_tbUserEdit = new QLineEdit(group);
    m_passwdEdit = new QLineEdit(group);
    m_passwdEdit->setEchoMode(QLineEdit::Password);
    m_saveInfoBox = new QCheckBox(QStringLiteral("保存信息"), group);
    m_showShenQingBox = new QCheckBox(QStringLiteral("显示申请画面"), group);
    m_clearCacheBox = new QCheckBox(QStringLiteral("清空缓存"), group);
    m_showPasswdBox = new QCheckBox(QStringLiteral("登录时密码显示星号"), group);

    auto* userRow = new QHBoxLayout;
    userRow->addWidget(new QLabel(QStringLiteral("妙鹿用户名："), group));
    userRow->addWidget(m_userEdit);
    auto* tbRow = new QHBoxLayout;
    tbRow->addWidget(new QLabel(QStringLiteral("绑定淘宝用户名："), group));
    tbRow->addWidget(m_tbUserEdit);
    auto* passwdRow = new QHBoxLayout;
    passwdRow->addWidget(new QLabel(QStringLiteral("密码："), group));
    passwdRow->addWidget(m_passwdEdit);
    auto* boxRow = new QHBoxLayout;
    boxRow->addWidget(m_saveInfoBox);
    boxRow->addWidget(m_showShenQingBox);
    boxRow->addWidget(m_clearCacheBox);
    auto* maskRow = new QHBoxLayout;
    maskRow->addWidget(m_showPasswdBox);
    groupLayout->addLayout(userRow);
    groupLayout->addLayout(tbRow);
    groupLayout->addLayout(passwdRow);
    groupLayout->addLayout(boxRow);
    groupLayout->addLayout(maskRow);

    m_userEdit->setText(ms_lgUser);
    m_tbUserEdit->setText(ms_tbUser);
    m_passwdEdit->setText(ms_lgPasswd);
    m_saveInfoBox->setChecked(ms_autoLogin == 1);
    m_showShenQingBox->setChecked(ms_showShenQing == 1);
    m_clearCacheBox->setChecked(false);

    connect(m_showPasswdBox, &QCheckBox::stateChanged, this, &CSoftSetDlg::slotShowPasswd);
    if (ms_showPasswd == 1)
        m_showPasswdBox->setChecked(true);

    m_sureButton = new QPushButton(QStringLiteral("确定"), this);
    CommonMiaolu::setButtonStyle(m_sureButton, QSize(75, 25));
    connect(m_sureButton, &QPushButton::clicked, this, &CSoftSetDlg::slotSureClick);
    auto* buttonRow = new QHBoxLayout;
    buttonRow->addWidget(m_sureButton, 0, Qt::AlignHCenter);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("<font color='red' size=4><B>注意:配置生效请按确定按钮。</B></font>"), this),
                      0, Qt::AlignHCenter);
    layout->addWidget(group);
    layout->addLayout(buttonRow);
}

CSoftSetDlg::~CSoftSetDlg() = default;

void CSoftSetDlg::slotSureClick()
{
    auto settings = openSettingsFile();

    ms_autoLogin = m_saveInfoBox->isChecked() ? 1 : 0;
    settings->setValue(QLatin1String(Keys::AutoLogin), ms_autoLogin);

    ms_lgUser = m_userEdit->text().trimmed();
    ms_tbUser = m_tbUserEdit->text().trimmed();
    ms_lgPasswd = m_passwdEdit->text().trimmed();
    settings->setValue(QLatin1String(Keys::LgUser), toBase64Value(ms_lgUser));
    settings->setValue(QLatin1String(Keys::TbUser), toBase64Value(ms_tbUser));
    if (const auto sealed = ConfigMiaolu::sealForSaving(ms_lgPasswd, this))
        settings->setValue(QLatin1String(Keys::LgPasswd), *sealed);

    ms_showShenQing = m_showShenQingBox->isChecked() ? 1 : 0;
    settings->setValue(QLatin1String(Keys::ShowShenQing), ms_showShenQing);
    ConfigMiaolu::commitSave(*settings, this);

    if (m_clearCacheBox->isChecked()) {
        CommonMiaolu::clearTable(QStringLiteral("tbSucess"));
        CommonMiaolu::showMessage(QStringLiteral("提示"),
                                  QStringLiteral("<font size=4 color='red'><B>缓存文件清空完成！</B></font>"), this);
        m_clearCacheBox->setChecked(false);
    }
    close();
}

void CSoftSetDlg::slotShowPasswd(int value)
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
    ConfigMiaolu::commitSave(*settings, this);
}
