#pragma once
#include <QPixmap>
#include <QString>

// Images named by a path without extension under the application folder; the first
// readable format wins. A missing image gives a null pixmap.
QString findImageFile(const QString& baseName);
QPixmap loadImageByBaseName(const QString& baseName);
// An installation image named with its full file name (relative to the application folder).
QPixmap loadInstallImage(const QString& relativePath);
