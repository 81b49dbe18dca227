#include "gui/dialogs/agencydialog.h"
#include "core/base/apppaths.h"
#include "core/platform/openurl.h"
#include "gui/dialogs/documentbrowser.h"
#include "gui/shell/dialogregistry.h"
#include "gui/widgets/widgetlook.h"
#include "gui/widgets/linkopener.h"

#include <QIcon>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace {
[[maybe_unused]] const bool kRegistered = DialogRegistry::registerPage(DialogRegistry::Agency, [](Settings&, QWidget* parent) -> QDialog* {
    auto* dialog = new AgencyDialog(parent);
    dialog->setWindowTitle(QStringLiteral("代理合作"));
    return dialog;
});
}

AgencyDialog::AgencyDialog(QWidget* parent)
    : QDialog(parent)
{
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    WidgetLook::setBackground(this, 255, 255, 255);
    setFixedSize(424, 340);
    setWindowIcon(QIcon(AppPaths::installFile(QStringLiteral("icon/title/daili.ico"))));

    auto* layout = new QVBoxLayout(this);
    m_browser = makeDocumentBrowser(this);
    connect(m_browser, &QTextBrowser::anchorClicked, this, &AgencyDialog::openLink);
    QString html;
    // An unreadable document leaves the browser empty, and the dialog still opens with its usual
    // size and icon.
    if (readInstalledDocument(QStringLiteral("daili"), html))
        m_browser->setHtml(html);
    layout->addWidget(m_browser);
}

void AgencyDialog::openLink(const QUrl& url)
{
    LinkOpener::open(url, this);
}
