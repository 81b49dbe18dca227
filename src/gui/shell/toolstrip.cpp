#include "gui/shell/toolstrip.h"
#include "core/base/apppaths.h"
#include "core/base/defaults.h"
#include "core/settings/settings.h"
#include "core/platform/openurl.h"
#include "gui/shell/dialogregistry.h"
#include "gui/widgets/toolbutton.h"
#include "gui/widgets/linkopener.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalMapper>
#include <QUrl>

namespace {
struct Entry {
    const char* icon;
    const char* caption;
};

// The position here is the page number given to DialogRegistry, so the order must match its Page
// values.
const Entry kEntries[] = {
    {"icon/title/explain.ico", "<font color='yellow'>软件介绍</font>"},
    {"icon/title/daili.ico", "<font color='yellow'>代理合作</font>"},
    {"icon/title/set.ico", "<font color='yellow'>功能设置</font>"},
    {"icon/title/jiang.ico", "<font color='yellow'>有奖参与</font>"},
    {"icon/title/about.ico", "<font color='yellow'>关于软件</font>"},
};
}

// Percent-encoding keeps the number one piece of the address: "12&3" becomes "12%263", so the "&"
// can't begin another parameter.
QUrl ToolStrip::chatUrl(const QString& supportNumber)
{
    const QString number = QString::fromLatin1(QUrl::toPercentEncoding(supportNumber));
    return QUrl(QString::fromUtf8(Defaults::kChatUrl).arg(number));
}

ToolStrip::ToolStrip(Settings& settings, QWidget* parent)
    : QWidget(parent)
    , m_settings(settings)
{
    const QString supportQq = m_settings.text(SettingKey::SupportQq);
    auto* layout = new QHBoxLayout(this);

    auto* support = new QHBoxLayout;
    // The number comes from the settings file: escaped so it stays text.
    m_supportLabel = new QLabel(QStringLiteral("<font color='white' size=4><B>客服QQ:%1</B></font>")
                                    .arg(supportQq.toHtmlEscaped()),
                                this);
    // Plain information: a press on it moves the window like any label.
    m_supportLabel->setTextInteractionFlags(Qt::NoTextInteraction);
    m_chatLabel = new QLabel(this);
    m_chatLabel->setText(QStringLiteral("<a href=\"%1\" target=\"blank\"><img src=\"%2\"/></a>")
                             .arg(chatUrl(supportQq).toString(QUrl::FullyEncoded).toHtmlEscaped(),
                                  QUrl::fromLocalFile(AppPaths::installFile(QStringLiteral("qq.gif"))).toString().toHtmlEscaped()));
    // Links leave the program only through the scheme check.
    m_chatLabel->setOpenExternalLinks(false);
    // A Tab stop like the buttons: Enter follows the link, and the style sheet marks the focus.
    m_chatLabel->setObjectName(QStringLiteral("chatLink"));
    m_chatLabel->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    m_chatLabel->setFocusPolicy(Qt::StrongFocus);
    m_chatLabel->setToolTip(QStringLiteral("在线咨询"));
    connect(m_chatLabel, &QLabel::linkActivated, this, [this](const QString& link) { LinkOpener::open(QUrl(link), window()); });
    support->addWidget(m_supportLabel);
    support->addWidget(m_chatLabel);

    auto* mapper = new QSignalMapper(this);
    for (int i = 0; i < int(std::size(kEntries)); ++i) {
        auto* button = new ToolButton(QString::fromUtf8(kEntries[i].icon), this, 70);
        m_buttons.append(button);
        connect(button, &ToolButton::clicked, mapper, qOverload<>(&QSignalMapper::map));
        mapper->setMapping(button, QString::number(i));
        layout->addWidget(button, 0, Qt::AlignTop);
    }
    connect(mapper, &QSignalMapper::mappedString, this, &ToolStrip::openPage);
    for (int i = 0; i < m_buttons.size(); ++i)
        m_buttons[i]->setText(QString::fromUtf8(kEntries[i].caption));

    for (int i = 0; i < 5; ++i)
        layout->addStretch();
    layout->addLayout(support);
    for (int i = 0; i < 2; ++i)
        layout->addStretch();
    layout->setContentsMargins(0, 0, 0, 0);

    setFixedHeight(70);
}

void ToolStrip::openPage(const QString& key)
{
    bool ok = false;
    const int page = key.toInt(&ok);
    // Only the keys the buttons send: "0" to "4".
    if (!ok || page < 0 || page >= DialogRegistry::Count || key != QString::number(page))
        return;
    open(DialogRegistry::Page(page));
}

QDialog* ToolStrip::open(DialogRegistry::Page page)
{
    QPointer<QDialog>& dialog = m_dialogs[page];
    if (dialog && dialog->isVisible()) {
        dialog->raise();
        dialog->activateWindow();
        return dialog;
    }
    if (dialog)
        dialog->deleteLater();   // closed: it only hid
    dialog = DialogRegistry::create(page, m_settings, this);
    if (dialog) {
        dialog->show();
        dialog->raise();
        dialog->activateWindow();
    }
    return dialog;
}

// Null for a page out of range, one not opened yet, and one whose dialog is hidden but still held
// in its slot.
QDialog* ToolStrip::openDialog(int page) const
{
    if (page < 0 || page >= DialogRegistry::Count)
        return nullptr;
    const QPointer<QDialog>& open = m_dialogs[page];
    return open && open->isVisible() ? open.data() : nullptr;
}
