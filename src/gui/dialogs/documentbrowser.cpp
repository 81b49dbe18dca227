/*
 * Builds the link-reporting browser for the document dialogs and reads the installed text they
 * show.
 */
#include "gui/dialogs/documentbrowser.h"
#include "core/base/apppaths.h"

#include <QFile>
#include <QTextBrowser>

QTextBrowser* makeDocumentBrowser(QWidget* parent)
{
    auto* browser = new QTextBrowser(parent);
    browser->setStyleSheet(QStringLiteral("QTextBrowser{border-width:0;border-style:outset}"));
    // With this off, a click emits anchorClicked and leaves the page in place.
    browser->setOpenLinks(false);
    browser->setOpenExternalLinks(false);
    return browser;
}

bool readInstalledDocument(const QString& name, QString& html)
{
    QFile file(AppPaths::installFile(name));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    html = QString::fromUtf8(file.readAll());
    return true;
}
