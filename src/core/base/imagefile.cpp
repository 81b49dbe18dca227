#include "core/base/imagefile.h"
#include "core/base/apppaths.h"

#include <QFileInfo>
#include <QImageReader>

QString findImageFile(const QString& baseName)
{
    const QString base = AppPaths::installFile(baseName);
    if (QFileInfo(base).isFile())
        return base;
    // Asked once: the answer comes from the image plugins. The usual ending is tried first.
    static const QList<QByteArray> formats = [] {
        QList<QByteArray> all = QImageReader::supportedImageFormats();
        if (all.removeAll(QByteArrayLiteral("png")) > 0)
            all.prepend(QByteArrayLiteral("png"));
        return all;
    }();
    for (const QByteArray& format : formats) {
        const QString candidate = base + QLatin1Char('.') + QString::fromLatin1(format);
        if (QFileInfo(candidate).isFile())
            return candidate;
    }
    return QString();
}

QPixmap loadImageByBaseName(const QString& baseName)
{
    const QString file = findImageFile(baseName);
    return file.isEmpty() ? QPixmap() : QPixmap(file);
}

QPixmap loadInstallImage(const QString& relativePath)
{
    // Content decides the format: some installation images carry unusual endings.
    QImageReader reader(AppPaths::installFile(relativePath));
    reader.setDecideFormatFromContent(true);
    return QPixmap::fromImage(reader.read());
}
