#include "gui/dialogs/aboutdialog.h"
#include "core/base/apppaths.h"
#include "core/settings/settings.h"
#include "core/base/imagefile.h"
#include "gui/shell/dialogregistry.h"
#include "gui/widgets/widgetlook.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
[[maybe_unused]] const bool kRegistered = DialogRegistry::registerPage(DialogRegistry::About, [](Settings& settings, QWidget* parent) -> QDialog* {
    auto* dialog = new AboutDialog(settings, parent);
    dialog->setWindowTitle(QStringLiteral("关于软件"));
    return dialog;
});
}

AboutDialog::AboutDialog(Settings& settings, QWidget* parent)
    : QDialog(parent)
{
    setWindowIcon(QIcon(AppPaths::installFile(QStringLiteral("icon/title/about.ico"))));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    WidgetLook::setBackground(this, 254, 254, 254);
    setWindowTitle(settings.text(SettingKey::Title));

    m_titleLabel = new QLabel(this);
    m_sloganLabel = new QLabel(this);
    m_versionLabel = new QLabel(this);
    // Texts from the settings file stay text.
    m_titleLabel->setTextFormat(Qt::PlainText);
    m_versionLabel->setTextFormat(Qt::PlainText);
    m_iconLabel = new QLabel(this);
    const QPixmap icon = loadInstallImage(QStringLiteral("icon/title/about.ico"));
    m_iconLabel->setPixmap(icon);
    m_iconLabel->setFixedSize(icon.size());
    m_okButton = new QPushButton(this);

    auto* textColumn = new QVBoxLayout;
    textColumn->addWidget(m_titleLabel);
    textColumn->addWidget(m_sloganLabel);
    textColumn->addWidget(m_versionLabel);
    textColumn->addStretch();
    textColumn->setContentsMargins(0, 15, 0, 0);

    auto* buttonRow = new QHBoxLayout;
    buttonRow->addStretch();
    buttonRow->addWidget(m_okButton);
    buttonRow->setSpacing(0);
    buttonRow->setContentsMargins(0, 0, 30, 20);

    auto* topRow = new QHBoxLayout;
    topRow->addLayout(textColumn);
    topRow->addWidget(m_iconLabel);
    topRow->setSpacing(0);
    topRow->setContentsMargins(40, 0, 20, 10);

    auto* outer = new QVBoxLayout(this);
    outer->addLayout(topRow);
    outer->addLayout(buttonRow);
    outer->setSpacing(0);
    outer->setContentsMargins(0, 0, 0, 0);

    const QString green = QStringLiteral("color:rgb(30,170,60);");
    m_titleLabel->setStyleSheet(green);
    m_sloganLabel->setStyleSheet(green);
    m_versionLabel->setStyleSheet(green);
    // Polishing with a style sheet resets a label's margins: set the slogan's gap afterwards.
    m_sloganLabel->ensurePolished();
    m_sloganLabel->setContentsMargins(0, 0, 0, 40);

    WidgetLook::setButtonStyle(m_okButton, QSize(75, 25));
    m_okButton->setDefault(true);

    QFont titleFont(QStringLiteral("微软雅黑"), 14, QFont::Bold);
    m_titleLabel->setFont(titleFont);
    QFont sloganFont = m_sloganLabel->font();
    sloganFont.setBold(true);
    m_sloganLabel->setFont(sloganFont);

    connect(m_okButton, &QPushButton::clicked, this, &QWidget::hide);

    m_titleLabel->setText(settings.text(SettingKey::Title));
    m_sloganLabel->setText(QStringLiteral("方便 快捷 人性化"));
    m_versionLabel->setText(versionText(settings.text(SettingKey::Title)));
    m_okButton->setText(QStringLiteral("确定"));
}

// Shows the title from its first capital V on: "Tool V1.2" gives "V1.2" behind the label. A V
// earlier in the name would start the version there, and a title without one is shown whole.
QString AboutDialog::versionText(const QString& title)
{
    const qsizetype v = title.indexOf(QLatin1Char('V'), 0, Qt::CaseSensitive);
    return QStringLiteral("程序版本:%1").arg(v < 0 ? title : title.mid(v));
}

// Press, move and release must go to the same m_drag for it to follow a whole drag; QDialog's own
// handlers aren't called.
void AboutDialog::mousePressEvent(QMouseEvent* event)
{
    m_drag.press(this, event);
}

void AboutDialog::mouseReleaseEvent(QMouseEvent*)
{
    m_drag.release();
}

void AboutDialog::mouseMoveEvent(QMouseEvent* event)
{
    m_drag.move(this, event);
}
