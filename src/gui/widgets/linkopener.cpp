/*
 * Tries the browser first; if that fails for an acceptable address, copies it to the clipboard,
 * shows a message and still returns false.
 */
#include "gui/widgets/linkopener.h"
#include "core/base/messagerouting.h"

#include <QApplication>
#include <QClipboard>

bool LinkOpener::open(const QUrl& url, QWidget* parent, const QStringList& allowedSchemes)
{
    if (openExternalUrl(url, allowedSchemes))
        return true;
    // False above does not say why: an address that is not acceptable stops here, before clipboard
    // and message.
    if (!ExternalUrl::acceptable(url, allowedSchemes))
        return false;
    const QString address = url.toString(QUrl::FullyDecoded);
    QApplication::clipboard()->setText(address);
    MessageRouting::showMessage(QStringLiteral("提示"),
                                QStringLiteral("<font size=4><B>无法打开浏览器。网址已复制到剪贴板，可粘贴到浏览器中打开：</B></font><br>%1")
                                    .arg(address.toHtmlEscaped()),
                                parent);
    return false;
}
