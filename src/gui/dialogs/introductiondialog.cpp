#include "gui/dialogs/introductiondialog.h"
#include "core/base/apppaths.h"
#include "core/platform/openurl.h"
#include "gui/dialogs/documentbrowser.h"
#include "gui/shell/dialogregistry.h"
#include "gui/widgets/widgetlook.h"
#include "gui/widgets/linkopener.h"

#include "core/settings/settings.h"

#include <QCheckBox>
#include <QIcon>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace {
[[maybe_unused]] const bool kRegistered = DialogRegistry::registerPage(DialogRegistry::Introduction, [](Settings& settings, QWidget* parent) -> QDialog* {
    auto* dialog = new IntroductionDialog(settings, parent);
    dialog->setWindowTitle(QStringLiteral("软件介绍"));
    return dialog;
});
}

IntroductionDialog::IntroductionDialog(Settings& settings, QWidget* parent)
    : QDialog(parent)
{
    m_browser = makeDocumentBrowser(this);
    QString html;
    if (readInstalledDocument(QStringLiteral("explain"), html)) {
        m_browser->setHtml(html);
        setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
        WidgetLook::setBackground(this, 255, 255, 255);
        setWindowIcon(QIcon(AppPaths::installFile(QStringLiteral("icon/title/explain.ico"))));
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(m_browser);
        // Read at every change: the next start shows the introduction or not.
        m_notAgain = new QCheckBox(QStringLiteral("下次不再显示"), this);
        m_notAgain->setChecked(settings.integer(SettingKey::ShowIntroduction) == 0);
        connect(m_notAgain, &QCheckBox::toggled, this, [this, &settings](bool notAgain) {
            settings.set(SettingKey::ShowIntroduction, notAgain ? 0 : 1, this);
        });
        layout->addWidget(m_notAgain);
        connect(m_browser, &QTextBrowser::anchorClicked, this, &IntroductionDialog::openLink);
    }
    setFixedSize(546, 420);
}

void IntroductionDialog::openLink(const QUrl& url)
{
    LinkOpener::open(url, this);
}
