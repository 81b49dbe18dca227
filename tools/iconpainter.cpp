// Draws the program's pictures (icons, title bar buttons, chat badge, logo) into a
// folder. Run by `./dev icons`; the results are kept under resources/.
#include <QDir>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

namespace {
const QColor kBlue(73, 165, 236);
const QColor kDeepBlue(30, 100, 180);
const QColor kYellow(255, 193, 37);
const QColor kWhite(255, 255, 255);

// A new QImage holds uninitialised memory, so the fill is needed before a painter leaves parts of
// it untouched.
QImage canvas(int w, int h)
{
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    return img;
}

// The 2-pixel outline is centred on the path, hence the inset: a 48-pixel box gives a path from 2
// to 46 and a line covering 1 to 47. The painter keeps this pen and brush afterwards.
void roundBadge(QPainter& p, const QRectF& r, const QColor& fill)
{
    p.setPen(QPen(kWhite, 2));
    p.setBrush(fill);
    p.drawRoundedRect(r.adjusted(2, 2, -2, -2), 10, 10);
}

// The size is in pixels, so the letter doesn't change with the screen's resolution. Font and pen
// stay set on the painter when it returns.
void glyph(QPainter& p, const QRectF& r, const QString& text, int px, const QColor& c = kWhite)
{
    QFont f;
    f.setPixelSize(px);
    f.setBold(true);
    p.setFont(f);
    p.setPen(c);
    p.drawText(r, Qt::AlignCenter, text);
}

// Tool strip icons: a rounded badge with a simple pictogram.
QImage toolIcon(const QString& kind)
{
    QImage img = canvas(48, 48);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(0, 0, 48, 48);
    roundBadge(p, r, kDeepBlue);
    // Set after roundBadge(), which leaves its own pen and fill behind. A kind that none of the
    // branches below knows yields the bare badge.
    p.setPen(QPen(kWhite, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    if (kind == "explain") {            // an open book
        p.drawLine(QPointF(24, 14), QPointF(24, 36));
        p.drawPolyline(QPolygonF({{24, 14}, {12, 11}, {12, 33}, {24, 36}, {36, 33}, {36, 11}, {24, 14}}));
    } else if (kind == "daili") {       // two hands: two linked rings
        p.drawEllipse(QPointF(19, 24), 8, 8);
        p.drawEllipse(QPointF(29, 24), 8, 8);
    } else if (kind == "set") {         // a gear
        p.setBrush(kWhite);
        // Eight teeth at 45-degree steps. Without save and restore the shifts and turns would add
        // up from tooth to tooth. Each tooth reaches from 15 to 7 units off the centre, so its
        // inner end vanishes under the hub of radius 10.
        for (int i = 0; i < 8; ++i) {
            p.save();
            p.translate(24, 24);
            p.rotate(i * 45);
            p.drawRect(QRectF(-3, -15, 6, 8));
            p.restore();
        }
        p.drawEllipse(QPointF(24, 24), 10, 10);
        // The hole is painted in the badge's colour rather than cut out, so it must follow
        // roundBadge()'s fill if that changes.
        p.setBrush(kDeepBlue);
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPointF(24, 24), 4, 4);
    } else if (kind == "jiang") {       // a gift box
        p.setBrush(kYellow);
        p.drawRect(QRectF(13, 22, 22, 14));
        p.drawRect(QRectF(11, 16, 26, 6));
        p.drawLine(QPointF(24, 16), QPointF(24, 36));
        // Arc angles count in sixteenths of a degree, so 180 * 16 is the upper half circle; the
        // two halves form the bow.
        p.drawArc(QRectF(16, 9, 8, 8), 0, 180 * 16);
        p.drawArc(QRectF(24, 9, 8, 8), 0, 180 * 16);
    } else if (kind == "about") {       // an "i"
        glyph(p, r, QStringLiteral("i"), 30);
    }
    return img;
}

// Both moods share the face and eyes; the mouth alone differs. Angles run counter-clockwise from
// three o'clock, so 200 to 340 degrees is the lower side of the ellipse, a smile, and 20 to 160
// the upper side, a frown. The frown's box starts lower because its arc touches the top of the
// box.
QImage moodIcon(bool happy)
{
    QImage img = canvas(48, 48);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(200, 130, 0), 2));
    p.setBrush(kYellow);
    p.drawEllipse(QRectF(4, 4, 40, 40));
    p.setBrush(QColor(60, 40, 0));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(17, 19), 3, 3);
    p.drawEllipse(QPointF(31, 19), 3, 3);
    p.setPen(QPen(QColor(60, 40, 0), 3, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    if (happy)
        p.drawArc(QRectF(14, 20, 20, 16), 200 * 16, 140 * 16);
    else
        p.drawArc(QRectF(14, 30, 20, 14), 20 * 16, 140 * 16);
    return img;
}

// Title bar buttons: 27 x 20, three looks.
enum class SysButton { Min, Max, Restore, Close };
// Look 0 keeps the background transparent, look 1 lays a translucent tint under the sign and look
// 2 a stronger one; Close gets red instead of white. The numbers match the order of the suffixes
// in main().
QImage sysButton(SysButton kind, int look)
{
    const bool close = kind == SysButton::Close;
    QImage img = canvas(27, 20);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    if (look == 1)
        p.fillRect(img.rect(), close ? QColor(232, 17, 35, 200) : QColor(255, 255, 255, 70));
    else if (look == 2)
        p.fillRect(img.rect(), close ? QColor(170, 10, 25) : QColor(255, 255, 255, 120));
    p.setPen(QPen(kWhite, 1.6, Qt::SolidLine, Qt::RoundCap));
    switch (kind) {
    case SysButton::Close:
        p.drawLine(QPointF(9, 6), QPointF(18, 14));
        p.drawLine(QPointF(18, 6), QPointF(9, 14));
        break;
    case SysButton::Min:
        p.drawLine(QPointF(8, 11), QPointF(19, 11));
        break;
    case SysButton::Max:
        p.drawRect(QRectF(9, 5.5, 9, 9));
        break;
    case SysButton::Restore:
        p.drawRect(QRectF(8.5, 7.5, 8, 8));
        // The rear window is drawn just where the front one doesn't cover it: the line starts on
        // the front square's top edge at (11, 7.5) and ends on its right edge at (16.5, 13).
        p.drawPolyline(QPolygonF({QPointF(11, 7.5), QPointF(11, 5), QPointF(19, 5), QPointF(19, 13), QPointF(16.5, 13)}));
        break;
    }
    return img;
}

// All measures follow from size, so each icon size is drawn afresh. The letter takes five eighths,
// rounded down: 10 pixels at 16, 13 at 22, 160 at 256.
QImage logo(int size)
{
    QImage img = canvas(size, size);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(kBlue);
    p.drawEllipse(QRectF(1, 1, size - 2, size - 2));
    glyph(p, QRectF(0, 0, size, size), QStringLiteral("M"), size * 5 / 8);
    return img;
}

QImage chatBadge()
{
    QImage img(77, 22, QImage::Format_ARGB32_Premultiplied);
    // Filled opaque, because gifOf() writes no transparent colour.
    img.fill(kWhite);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(kDeepBlue, 1));
    p.setBrush(QColor(235, 245, 255));
    // The half-pixel offset puts the 1-pixel line on pixel centres, so it fills the outermost rows
    // and columns instead of blurring over two.
    p.drawRoundedRect(QRectF(0.5, 0.5, 76, 21), 4, 4);
    p.setBrush(kBlue);
    p.setPen(Qt::NoPen);
    p.drawEllipse(QRectF(4, 4, 14, 14));
    glyph(p, QRectF(20, 0, 56, 22), QStringLiteral("在线咨询"), 12, kDeepBlue);
    return img;
}

// A GIF writer small enough to keep here: a fixed 256-colour palette (6x6x6 cube) and
// LZW codes of 9 bits, clearing before the table would grow past them.
QByteArray gifOf(const QImage& source)
{
    // RGB32 has no alpha, so the colour lookup below can ignore it.
    const QImage img = source.convertToFormat(QImage::Format_RGB32);
    QByteArray out("GIF89a");
    // GIF stores 16-bit numbers low byte first: a width of 77 becomes the bytes 77 and 0.
    auto le16 = [&out](int v) { out.append(char(v & 0xff)); out.append(char((v >> 8) & 0xff)); };
    le16(img.width());
    le16(img.height());
    // The low three bits, 7, announce 2 to the power of 8, or 256, palette entries; the loop below
    // must write exactly that many.
    out.append(char(0xF7)).append(char(0)).append(char(0));
    for (int i = 0; i < 256; ++i) {
        // Entry i is 36 * red + 6 * green + blue with levels 0 to 5, each worth 51. Entry 100 has
        // levels 2, 4, 4 and so the colour (102, 204, 204). Entries from 216 on are white padding.
        const int r = i < 216 ? (i / 36) * 51 : 255, g = i < 216 ? ((i / 6) % 6) * 51 : 255, b = i < 216 ? (i % 6) * 51 : 255;
        out.append(char(r)).append(char(g)).append(char(b));
    }
    out.append(',');
    le16(0); le16(0); le16(img.width()); le16(img.height());
    out.append(char(0));
    // A minimum code size of 8 makes 256 the clear code and 257 the end code, and starts the codes
    // at 9 bits.
    out.append(char(8));
    QByteArray codes;
    quint32 bits = 0;
    int nbits = 0;
    // Packs codes from the lowest bit up. At most 7 bits wait between calls, so 16 are held at the
    // peak and the 32-bit buffer can't overflow. The opening code 256 emits a zero byte and leaves
    // a single 1 bit waiting.
    auto putCode = [&](int code) {
        bits |= quint32(code) << nbits;
        nbits += 9;
        while (nbits >= 8) { codes.append(char(bits & 0xff)); bits >>= 8; nbits -= 8; }
    };
    int sinceClear = 0;
    putCode(256);
    for (int y = 0; y < img.height(); ++y) {
        for (int x = 0; x < img.width(); ++x) {
            const QRgb c = img.pixel(x, y);
            // Adding 25 rounds to the nearest level. kBlue (73, 165, 236) gives levels 1, 3, 5 and
            // index 36 + 18 + 5 = 59, which the palette shows as (51, 153, 255).
            const int idx = (qRed(c) + 25) / 51 * 36 + (qGreen(c) + 25) / 51 * 6 + (qBlue(c) + 25) / 51;
            putCode(idx);
            // A reader adds a table entry for each code after the first, starting at 258. After
            // 250 pixels it has reached 506, still below 512, where codes would widen to 10 bits.
            if (++sinceClear == 250) { putCode(256); sinceClear = 0; }
        }
    }
    putCode(257);
    if (nbits > 0)
        codes.append(char(bits & 0xff));
    // Data goes out in blocks of at most 255 bytes, as the length must fit one byte; the zero
    // length after the loop ends the chain.
    for (int i = 0; i < codes.size(); i += 255) {
        const QByteArray block = codes.mid(i, 255);
        out.append(char(block.size()));
        out.append(block);
    }
    out.append(char(0));
    out.append(';');
    return out;
}

// The format is passed explicitly because names such as Laugh.ico1 have no suffix from which
// QImage could tell it.
bool save(const QImage& img, const QString& path, const char* format)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    return img.save(path, format);
}
}

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    // The menu icon in the freedesktop theme sizes, drawn at each size rather than scaled.
    if (argc == 3 && QByteArray(argv[1]) == "--hicolor") {
        const QString theme = QString::fromLocal8Bit(argv[2]);
        // The &= operator still runs each save after one has failed, so the rest are written and
        // the exit code reports the failure.
        bool ok = true;
        for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
            ok &= save(logo(size), theme + QStringLiteral("/%1x%1/apps/miaolu.png").arg(size), "PNG");
        return ok ? 0 : 1;
    }
    const QString root = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("resources");
    const QString inst = root + QStringLiteral("/install");
    bool ok = true;
    for (const char* kind : {"explain", "daili", "set", "jiang", "about"})
        ok &= save(toolIcon(QLatin1String(kind)), inst + QStringLiteral("/icon/title/%1.ico").arg(QLatin1String(kind)), "ICO");
    ok &= save(moodIcon(true), inst + QStringLiteral("/icon/sysButton/Laugh.ico1"), "PNG");
    ok &= save(moodIcon(false), inst + QStringLiteral("/icon/sysButton/Sad.ico1"), "PNG");
    const char* looks[] = {"", "_hover", "_pressed"};
    for (int look = 0; look < 3; ++look) {
        const QLatin1String suffix(looks[look]);
        ok &= save(sysButton(SysButton::Min, look), inst + QStringLiteral("/icon/sysButton/min%1.png").arg(suffix), "PNG");
        ok &= save(sysButton(SysButton::Max, look), inst + QStringLiteral("/icon/sysButton/max%1.png").arg(suffix), "PNG");
        ok &= save(sysButton(SysButton::Restore, look), inst + QStringLiteral("/icon/sysButton/restore%1.png").arg(suffix), "PNG");
        ok &= save(sysButton(SysButton::Close, look), inst + QStringLiteral("/icon/sysButton/close%1.png").arg(suffix), "PNG");
    }
    ok &= save(logo(32), root + QStringLiteral("/logo.ico"), "ICO");
    // QFile doesn't create folders, so this relies on the saves above having made the install
    // folder.
    QFile gif(inst + QStringLiteral("/qq.gif"));
    ok &= gif.open(QIODevice::WriteOnly) && gif.write(gifOf(chatBadge())) > 0;
    return ok ? 0 : 1;
}
