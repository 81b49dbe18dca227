/*
 * Shows an installed HTML page with a tick box for not showing it again. The constructor loads the
 * document first, and everything except the browser and the window size depends on that load. The
 * box mirrors the global ms_showIntroduction with the sense reversed, and each toggle goes
 * straight to the settings file.
 */
#include "gui/dialogs/introductiondialog.h"
#include "core/base/apppaths.h"
#include "core/platform/openurl.h"
#include "gui/dialogs/documentbrowser.h"
#include "gui/shell/dialogregistry.h"
#include "gui/widgets/widgetlook.h"

#include "core/base/globals.h"
#include "core/settings/settingsfile.h"
#include "core/settings/settingskeys.h"
#include "core/settings/settingsstore.h"

#include <QCheckBox>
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
        // Read at every change: the next start shows the introduction or not.
        m_notAgain = new QCheckBox(QStringLiteral("下次不再显示"), this);
        // Set before the connection below, so showing the stored choice writes nothing. The senses
        // are opposite: a stored 0 ticks the box, and unticking it stores 1.
        m_notAgain->setChecked(ms_showIntroduction == 0);
        connect(m_notAgain, &QCheckBox::toggled, this, [this](bool notAgain) {
            ms_showIntroduction = notAgain ? 0 : 1;
            auto settings = openSettingsFile();
            settings->setValue(QLatin1String(Keys::ShowIntroduction), ms_showIntroduction);
            SettingsFile::commitSave(*settings, this);
        });
        layout->addWidget(m_notAgain);
        connect(m_browser, &QTextBrowser::anchorClicked, this, &IntroductionDialog::openLink);
    }
    // Applies on both paths, so a missing document gives an empty window of the same size.
    setFixedSize(546, 420);
}

void IntroductionDialog::openLink(const QUrl& url)
{
    openExternalUrl(url);
}
