/*
 * Shows an installed document in a small white dialog of fixed size and passes clicked links on to
 * be opened outside it. The constructor does all the set-up.
 */
#include "dialogs/dailidlg.h"
#include "app/apppaths.h"
#include "app/commonmiaolu.h"
#include "dialogs/documentbrowser.h"
#include "shell/openurl.h"

#include <QIcon>
#include <QTextBrowser>
#include <QVBoxLayout>

CDailiDlg::CDailiDlg(QWidget* parent)
    : QDialog(parent)
{
    // Clears only the title bar's "?" button and keeps the other window flags.
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    CommonMiaolu::setBackground(this, 255, 255, 255);
    setFixedSize(424, 340);
    setWindowIcon(QIcon(AppPaths::installFile(QStringLiteral("icon/title/daili.ico"))));

    auto* layout = new QVBoxLayout(this);
    m_browser = makeDocumentBrowser(this);
    connect(m_browser, &QTextBrowser::anchorClicked, this, &CDailiDlg::anchorClickedSlot);
    QString html;
    // If the document cannot be read, the dialog still opens, just without this text.
    if (readInstalledDocument(QStringLiteral("daili"), html))
        m_browser->setHtml(html);
    layout->addWidget(m_browser);
}

void CDailiDlg::anchorClickedSlot(const QUrl& url)
{
    openExternalUrl(url);
}
