#include "gui/dialogs/introductiondialog.h"
#include "core/base/apppaths.h"
#include "core/platform/openurl.h"
#include "gui/dialogs/documentbrowser.h"
#include "gui/shell/dialogregistry.h"
#include "gui/widgets/widgetlook.h"

#include <QIcon>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace {
[[maybe_unused]] const bool kRegistered = DialogRegistry::registerPage(DialogRegistry::Introduction, [](QWidget* parent) -> QDialog* {
    auto* dialog = new IntroductionDialog(parent);
    dialog->setWindowTitle(QStringLiteral("软件介绍"));
    return dialog;
});
}

IntroductionDialog::IntroductionDialog(QWidget* parent)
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
        connect(m_browser, &QTextBrowser::anchorClicked, this, &IntroductionDialog::openLink);
    }
    setFixedSize(546, 420);
}

void IntroductionDialog::openLink(const QUrl& url)
{
    openExternalUrl(url);
}
