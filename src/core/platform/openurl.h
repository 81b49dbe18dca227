#pragma once
#include <QStringList>
#include <QUrl>
#include <functional>

// The one way a link leaves the program: only the allowed schemes reach the
// desktop's handler; anything else is refused and logged.
namespace ExternalUrl {
inline const QStringList kDocumentSchemes{QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("mailto")};
inline const QStringList kWebSchemes{QStringLiteral("http"), QStringLiteral("https")};

// Seam: receives the links that would be opened; an empty function restores the desktop.
void setOpenerForTesting(std::function<bool(const QUrl&)> opener);
// Whether the link may leave the program: a valid address of an allowed scheme, a web link
// with its host.
bool acceptable(const QUrl& url, const QStringList& allowedSchemes);
}

// True when the link was handed to the desktop.
bool openExternalUrl(const QUrl& url, const QStringList& allowedSchemes = ExternalUrl::kDocumentSchemes);
