#pragma once
#include "core/platform/openurl.h"

class QWidget;

// Opens a link in the desktop's browser. When none starts, the user is told so and the
// address is on the clipboard, to be pasted into a browser by hand. A link whose scheme is
// not allowed is refused (and logged) without a word.
namespace LinkOpener {
bool open(const QUrl& url, QWidget* parent, const QStringList& allowedSchemes = ExternalUrl::kDocumentSchemes);
}
