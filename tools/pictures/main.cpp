// Draws the program's pictures and the product-format icons into a folder (default: the source
// tree's resources/). Run: quillora-pictures [folder]
// With --icons, draws only the program's desktop icon into an icon theme folder instead:
// quillora-pictures --icons <folder> <icon name>
#include "controls/ButtonLook.h"
#include "controls/ControlPaint.h"
#include "controls/Pictures.h"
#include "core/AppColors.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QSet>
#include <QSvgGenerator>
#include <QTextStream>
#include <cmath>
#include <functional>

namespace {

// Folder that save() writes into; writeIcons points it at each size folder in turn. written counts
// every file saved, for the closing message.
QDir out;
int written = 0;
// 2 and 3: every picture again at two and three times the pixels, for denser screens, saved as
// "<name>@2x.png" and "<name>@3x.png" beside the first.
int scale = 1;

// A picture of w x h points; drawn on in points whatever the scale.
QImage canvas(int w, int h)
{
    // The pixel size is the point size times scale, and the device pixel ratio lets painters keep
    // drawing in points: canvas(30, 15) at scale 2 is 60x30 pixels but is painted as 30x15.
    QImage img(w * scale, h * scale, QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(scale);
    img.fill(Qt::transparent);
    return img;
}

QString atScale(const QString &name)
{
    QString file = name;
    if (scale != 1)
        file.insert(file.lastIndexOf(QLatin1Char('.')), QStringLiteral("@%1x").arg(scale));
    return file;
}

// A failed write ends the whole program with status 1, so a partly written folder is reported
// instead of being counted as done.
void save(const QImage &img, const QString &name)
{
    const QString file = atScale(name);
    if (!img.save(out.filePath(file), "PNG")) {
        QTextStream(stderr) << "cannot write " << out.filePath(file) << "\n";
        std::exit(1);
    }
    ++written;
}

void smooth(QPainter &p)
{
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
}

// Starts from ControlPaint's font so that the pictures match the controls, then sets a whole pixel
// size of at least 1: sans(0.3) gives 1 pixel and sans(10.6) gives 11.
QFont sans(qreal pixelSize, bool bold = false)
{
    QFont f = ControlPaint::font(QStringLiteral("Helvetica"), 12);
    f.setPixelSize(qMax(1, int(std::lround(pixelSize))));
    f.setBold(bold);
    return f;
}

// Blends each channel, alpha included, linearly: t = 0 gives a and t = 1 gives b, so mix(blue,
// Qt::white, 0.22) moves every channel 22 % of the way towards white.
QColor mix(const QColor &a, const QColor &b, qreal t)
{
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t, a.greenF() + (b.greenF() - a.greenF()) * t,
                            a.blueF() + (b.blueF() - a.blueF()) * t, a.alphaF() + (b.alphaF() - a.alphaF()) * t);
}

// ---- the program's mark: a rounded tile with a quill-tailed ring around a waveform ----

void drawLogo(QPainter &p, const QRectF &r)
{
    // Every length is a fraction of the width s, so one drawing serves the 16-pixel icon, the
    // 512-unit SVG and the 64-point heading. save and restore leave the caller's painter as it
    // was.
    p.save();
    smooth(p);
    const qreal s = r.width();
    const QColor blue = AppColors::APP_TITEL_COLOR;
    QLinearGradient bg(r.topLeft(), r.bottomLeft());
    bg.setColorAt(0, mix(blue, Qt::white, 0.22));
    bg.setColorAt(1, mix(blue, Qt::black, 0.25));
    QPainterPath tile;
    // The tile is inset by 2 % of s on each side, with a corner radius of 22 % of s.
    tile.addRoundedRect(r.adjusted(s * 0.02, s * 0.02, -s * 0.02, -s * 0.02), s * 0.22, s * 0.22);
    p.fillPath(tile, bg);
    // A soft highlight over the upper half (a shape of its own, not a clip, so that the
    // scalable icon keeps it inside the tile).
    QLinearGradient gloss(r.topLeft(), QPointF(r.left(), r.top() + s * 0.55));
    gloss.setColorAt(0, QColor(255, 255, 255, 70));
    gloss.setColorAt(1, QColor(255, 255, 255, 0));
    QPainterPath upper;
    upper.addRect(QRectF(r.left(), r.top(), s, s * 0.55));
    p.fillPath(tile.intersected(upper), gloss);

    // The ring's centre sits a little left of and above the tile's centre, which leaves room for
    // the nib at the lower right.
    const QPointF c(r.left() + s * 0.47, r.top() + s * 0.46);
    const qreal ring = s * 0.30;
    // The pen is at least 1.5 wide so that the ring stays visible on small icons: 8.5 % of 16
    // would only be 1.36.
    QPen pen(Qt::white, qMax(1.5, s * 0.085), Qt::SolidLine, Qt::RoundCap);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // Qt arc angles are in sixteenths of a degree. The arc starts at 50° and runs 300°
    // counter-clockwise to 350°, which leaves a 60° gap on the right side.
    p.drawArc(QRectF(c.x() - ring, c.y() - ring, 2 * ring, 2 * ring), 50 * 16, 300 * 16);
    // The tail: a quill nib leaving the ring towards the lower right.
    QPainterPath nib;
    const QPointF a(c.x() + ring * 0.30, c.y() + ring * 0.30);
    const QPointF tip(r.left() + s * 0.88, r.top() + s * 0.88);
    const QPointF mid = (a + tip) / 2;
    const QPointF d = tip - a;
    const qreal len = std::hypot(d.x(), d.y());
    // Unit vector at right angles to the line from a to tip, used to push the two curves of the
    // feather off that line.
    const QPointF perp(-d.y() / len, d.x() / len);
    // A slender, slightly asymmetric feather ending in a point.
    nib.moveTo(a);
    // The two control points bulge to opposite sides by 8.5 % and 3.5 % of s, which makes the
    // feather wider on one side.
    nib.quadTo(mid + perp * (s * 0.085), tip);
    nib.quadTo(mid - perp * (s * 0.035), a);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawPath(nib);
    // The waveform inside the ring.
    const int bars = s >= 48 ? 5 : 3;
    const qreal heights5[] = {0.35, 0.7, 1.0, 0.6, 0.3};
    const qreal heights3[] = {0.5, 1.0, 0.55};
    const qreal span = ring * 1.05;
    // Bar centres are spaced span/(bars-1) apart across span. With five bars and ring = 0.3s, span
    // is 0.315s and bw = 0.315s / 8.5, about 0.037s.
    const qreal bw = span / (bars * 1.7);
    for (int i = 0; i < bars; ++i) {
        // Each height is a fraction of 1.1 times the ring's radius, and every bar is centred on
        // c.y().
        const qreal h = ring * 1.1 * (bars == 5 ? heights5[i] : heights3[i]);
        const qreal x = c.x() - span / 2 + i * (span / (bars - 1)) - bw / 2;
        p.drawRoundedRect(QRectF(x, c.y() - h / 2, bw, h), bw / 2, bw / 2);
    }
    p.restore();
}

QImage logo(int size)
{
    // Square canvas, so logo(34) at scale 2 is 68 pixels wide but is drawn in 34 points.
    QImage img = canvas(size, size);
    QPainter p(&img);
    drawLogo(p, QRectF(0, 0, size, size));
    return img;
}

// The desktop icon: the mark at every size of the hicolor theme from 16 to 512, and a
// scalable one drawn by the same code.
int writeIcons(const QString &folder, const QString &name)
{
    // For each hicolor size, out is pointed at that size's apps folder and name.png is saved
    // there. scale is still 1 in this mode because main returns before its loop over the scales.
    const int sizes[] = {16, 22, 24, 32, 48, 64, 128, 256, 512};
    for (int size : sizes) {
        const QString dir = QStringLiteral("%1/hicolor/%2x%2/apps").arg(folder).arg(size);
        if (!QDir().mkpath(dir)) {
            QTextStream(stderr) << "cannot create " << dir << "\n";
            return 1;
        }
        out = QDir(dir);
        save(logo(size), name + QStringLiteral(".png"));
    }
    const QString dir = folder + QStringLiteral("/hicolor/scalable/apps");
    if (!QDir().mkpath(dir)) {
        QTextStream(stderr) << "cannot create " << dir << "\n";
        return 1;
    }
    // Size and view box are both 512, so one SVG unit is one pixel at the nominal size; the logo's
    // fractions let the file scale to any size.
    const int side = 512;
    QSvgGenerator svg;
    svg.setFileName(QDir(dir).filePath(name + QStringLiteral(".svg")));
    svg.setSize(QSize(side, side));
    svg.setViewBox(QRect(0, 0, side, side));
    svg.setTitle(QStringLiteral("Quillora"));
    QPainter p;
    if (!p.begin(&svg)) {
        QTextStream(stderr) << "cannot write " << svg.fileName() << "\n";
        return 1;
    }
    drawLogo(p, QRectF(0, 0, side, side));
    p.end();
    // The SVG does not pass through save(), so it is counted here by hand.
    ++written;
    QTextStream(stdout) << written << " icons written to " << QDir(folder).absolutePath() << "\n";
    return 0;
}

// ---- the store's mark ----

QImage storeLogo(int size)
{
    // A dark grey disc, a white Z drawn as one three-segment stroke, and a small coloured dot near
    // the upper right.
    QImage img = canvas(size, size);
    QPainter p(&img);
    smooth(p);
    const qreal s = size;
    QLinearGradient bg(0, 0, 0, s);
    bg.setColorAt(0, QColor(0x55, 0x55, 0x55));
    bg.setColorAt(1, QColor(0x2b, 0x2b, 0x2b));
    p.setPen(Qt::NoPen);
    p.setBrush(bg);
    // The half-point inset keeps the disc's antialiased edge inside the canvas.
    p.drawEllipse(QRectF(0.5, 0.5, s - 1, s - 1));
    QPainterPath z;
    z.moveTo(s * 0.28, s * 0.30);
    z.lineTo(s * 0.72, s * 0.30);
    z.lineTo(s * 0.30, s * 0.70);
    z.lineTo(s * 0.74, s * 0.70);
    p.setPen(QPen(Qt::white, s * 0.11, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(z);
    p.setPen(Qt::NoPen);
    p.setBrush(AppColors::DIALOG_TITEL_COLOR_OK);
    p.drawEllipse(QPointF(s * 0.78, s * 0.22), s * 0.08, s * 0.08);
    return img;
}

// ---- button faces, in the controls' own look ----

QImage buttonFace(int w, int h, const QString &caption, bool pressed)
{
    // The canvas is in points at the current scale, and ButtonLook draws the caption at w x h
    // points; pressed selects the clicked look.
    QImage img = canvas(w, h);
    QPainter p(&img);
    if (pressed)
        ButtonLook::drawClicked(p, w, h, caption);
    else
        ButtonLook::drawNormal(p, w, h, caption);
    return img;
}

// ---- glyphs shared by the small buttons ----

void downArrow(QPainter &p, const QRectF &r, const QColor &c)
{
    p.save();
    smooth(p);
    // A stem, a V-shaped head and a base line, all stroked with a pen 16 % of the glyph's width.
    QPen pen(c, r.width() * 0.16, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    const qreal cx = r.center().x();
    p.drawLine(QPointF(cx, r.top() + r.height() * 0.12), QPointF(cx, r.top() + r.height() * 0.68));
    QPainterPath head;
    head.moveTo(r.left() + r.width() * 0.22, r.top() + r.height() * 0.45);
    head.lineTo(cx, r.top() + r.height() * 0.72);
    head.lineTo(r.right() - r.width() * 0.22, r.top() + r.height() * 0.45);
    p.drawPath(head);
    p.drawLine(QPointF(r.left() + r.width() * 0.12, r.bottom() - r.height() * 0.06),
               QPointF(r.right() - r.width() * 0.12, r.bottom() - r.height() * 0.06));
    p.restore();
}

// A pill button of the history list: glyph at the left, caption beside it.
QImage pill(int w, int h, const QString &caption, bool enabled,
            const std::function<void(QPainter &, const QRectF &, const QColor &)> &glyph)
{
    QImage img = canvas(w, h);
    QPainter p(&img);
    smooth(p);
    // A disabled pill uses greyer colours for its fill, border, caption and glyph.
    const QColor fill = enabled ? AppColors::BUTTON_NORMAL_BACKGROUND : AppColors::LISTBOX_EVEN_COLOR;
    const QColor border = enabled ? QColor(0xC9, 0xC9, 0xC9) : AppColors::BUTTON_NORMAL_BORDER;
    const QColor ink = enabled ? AppColors::BUTTON_NORMAL_TEXTCOLOR : QColor(0xB0, 0xB0, 0xB0);
    const QColor accent = enabled ? AppColors::APP_TITEL_COLOR : QColor(0xB8, 0xB8, 0xB8);
    ControlPaint::fillRoundRect(p, fill, 0, 0, w, h, h, h);
    ControlPaint::drawRoundRect(p, border, 0, 0, w, h, h, h);
    // The glyph square is 58 % of the height and starts 0.42h from the left, centred vertically:
    // for h = 24 it is about 13.9 points wide at x ≈ 10.1 and y ≈ 5.0.
    const qreal g = h * 0.58;
    glyph(p, QRectF(h * 0.42, (h - g) / 2, g, g), accent);
    p.setFont(sans(h * 0.5, true));
    p.setPen(ink);
    // The caption box starts 4 points after the glyph and ends 0.4h before the right edge. For w =
    // 92 and h = 24 it runs from x = 28 and is 54.4 wide, and the caption is centred in it.
    p.drawText(QRectF(h * 0.42 + g + 4, 0, w - (h * 0.42 + g + 4) - h * 0.4, h),
               Qt::AlignVCenter | Qt::AlignHCenter, caption);
    return img;
}

void questionGlyph(QPainter &p, const QRectF &r, const QColor &c)
{
    // A filled disc with a white "?" in bold type at 80 % of the glyph's height.
    p.save();
    smooth(p);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawEllipse(r);
    p.setPen(Qt::white);
    p.setFont(sans(r.height() * 0.8, true));
    p.drawText(r, Qt::AlignCenter, QStringLiteral("?"));
    p.restore();
}

// Round grey buttons of the Download Manager's rows.
QImage roundButton(int size, const std::function<void(QPainter &, const QRectF &)> &glyph)
{
    // The gradient runs from 12 % lighter to 12 % darker than the hit colour. The pen is then left
    // off and the brush white, so glyphs that fill need nothing more, while glyphs made of strokes
    // set their own pen.
    QImage img = canvas(size, size);
    QPainter p(&img);
    smooth(p);
    QLinearGradient bg(0, 0, 0, size);
    bg.setColorAt(0, mix(AppColors::BUTTON_HIT_BACKGROUND, Qt::white, 0.12));
    bg.setColorAt(1, mix(AppColors::BUTTON_HIT_BACKGROUND, Qt::black, 0.12));
    p.setPen(Qt::NoPen);
    p.setBrush(bg);
    p.drawEllipse(QRectF(0.5, 0.5, size - 1, size - 1));
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    // The glyph gets the middle 44 % of the button: for size 18 a square 7.92 wide at 5.04, 5.04.
    glyph(p, QRectF(size * 0.28, size * 0.28, size * 0.44, size * 0.44));
    return img;
}

// Large round status symbols of the download-code dialogs.
QImage statusSymbol(int size, const QColor &base, bool check)
{
    // Layers in order: shadow, gradient disc, a thin translucent inner ring as a highlight, then
    // the white glyph.
    QImage img = canvas(size, size);
    QPainter p(&img);
    smooth(p);
    const qreal s = size;
    // A soft shadow under the disc.
    QRadialGradient shadow(QPointF(s / 2, s * 0.55), s * 0.48);
    shadow.setColorAt(0.85, QColor(0, 0, 0, 50));
    shadow.setColorAt(1.0, QColor(0, 0, 0, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(shadow);
    p.drawEllipse(QRectF(s * 0.02, s * 0.06, s * 0.96, s * 0.94));
    QLinearGradient disc(0, s * 0.06, 0, s * 0.92);
    disc.setColorAt(0, mix(base, Qt::white, 0.25));
    disc.setColorAt(1, mix(base, Qt::black, 0.18));
    p.setBrush(disc);
    p.drawEllipse(QRectF(s * 0.06, s * 0.04, s * 0.88, s * 0.88));
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(255, 255, 255, 90), s * 0.02));
    p.drawEllipse(QRectF(s * 0.10, s * 0.08, s * 0.80, s * 0.80));
    QPen glyph(Qt::white, s * 0.11, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(glyph);
    // check draws a three-point tick as one path; otherwise two crossed strokes make an X.
    if (check) {
        QPainterPath path;
        path.moveTo(s * 0.29, s * 0.49);
        path.lineTo(s * 0.44, s * 0.64);
        path.lineTo(s * 0.71, s * 0.33);
        p.drawPath(path);
    } else {
        p.drawLine(QPointF(s * 0.34, s * 0.32), QPointF(s * 0.66, s * 0.64));
        p.drawLine(QPointF(s * 0.66, s * 0.32), QPointF(s * 0.34, s * 0.64));
    }
    return img;
}

// ---- the dark scroller's parts ----

const QColor kScrollerBack = QColor::fromHsvF(0, 0, 0.22);

// A 15 x 21 point cell of the scroller's background with a darker rounded groove 7 points wide
// centred in it (from x 4 to 11).
QImage knobSlot()
{
    QImage img = canvas(15, 21);
    QPainter p(&img);
    smooth(p);
    p.fillRect(img.rect(), kScrollerBack);
    p.setPen(Qt::NoPen);
    p.setBrush(mix(kScrollerBack, Qt::black, 0.35));
    p.drawRoundedRect(QRectF(4, 2, 7, 17), 3.5, 3.5);
    return img;
}

// Transparent outside the knob; the gradient runs across the knob from x 4 to 11. The half-point
// offsets put the 1-wide outline on pixel centres at scale 1.
QImage knob()
{
    QImage img = canvas(15, 21);
    QPainter p(&img);
    smooth(p);
    QLinearGradient g(4, 0, 11, 0);
    g.setColorAt(0, QColor(0x9a, 0x9a, 0x9a));
    g.setColorAt(1, QColor(0x74, 0x74, 0x74));
    p.setPen(QPen(QColor(0x20, 0x20, 0x20), 1));
    p.setBrush(g);
    p.drawRoundedRect(QRectF(3.5, 1.5, 8, 18), 4, 4);
    return img;
}

// Two states side by side: normal at the left, pressed at the right.
QImage arrow(bool up)
{
    // Two 15-point cells side by side. Cell 1, the pressed state, has a lighter background and a
    // brighter triangle. Each triangle is 8 wide and 5 tall around the cell's centre, with its
    // point up or down.
    QImage img = canvas(30, 15);
    QPainter p(&img);
    smooth(p);
    for (int state = 0; state < 2; ++state) {
        const QRectF cell(state * 15, 0, 15, 15);
        p.fillRect(cell, state ? mix(kScrollerBack, Qt::white, 0.10) : kScrollerBack);
        QPainterPath tri;
        const qreal cx = cell.center().x(), cy = cell.center().y();
        if (up) {
            tri.moveTo(cx - 4, cy + 2);
            tri.lineTo(cx + 4, cy + 2);
            tri.lineTo(cx, cy - 3);
        } else {
            tri.moveTo(cx - 4, cy - 2);
            tri.lineTo(cx + 4, cy - 2);
            tri.lineTo(cx, cy + 3);
        }
        p.setPen(Qt::NoPen);
        p.setBrush(state ? QColor(0xe6, 0xe6, 0xe6) : QColor(0x9c, 0x9c, 0x9c));
        p.drawPath(tri);
    }
    return img;
}

// The title strip's tile: the strip's colour with a light top line and a darker bottom line.
QImage frameBorder()
{
    // A vertical gradient from 35 % lighter down to the strip's colour, then a 1-point near-white
    // line on row 0 and a darker line on row 21.
    QImage img = canvas(32, 22);
    QPainter p(&img);
    QLinearGradient g(0, 0, 0, 22);
    g.setColorAt(0, mix(AppColors::APP_TITELBACKGROUND, Qt::white, 0.35));
    g.setColorAt(1, AppColors::APP_TITELBACKGROUND);
    p.fillRect(img.rect(), g);
    p.fillRect(QRect(0, 0, 32, 1), QColor(255, 255, 255, 200));
    p.fillRect(QRect(0, 21, 32, 1), mix(AppColors::APP_TITELBACKGROUND, Qt::black, 0.25));
    return img;
}

// ---- illustrations ----

// A small window mock: light frame with a title strip.
void windowMock(QPainter &p, const QRectF &r, const QString &title)
{
    // Draws in order: a shadow 3 points lower, the white bordered body, the title strip, the three
    // window dots, and the title.
    p.save();
    smooth(p);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 35));
    p.drawRoundedRect(r.translated(0, 3), 8, 8);
    p.setBrush(Qt::white);
    p.setPen(QPen(AppColors::BUTTON_NORMAL_BORDER, 1));
    p.drawRoundedRect(r, 8, 8);
    QPainterPath body;
    body.addRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    // The strip is filled as a plain rectangle, so clipping to the rounded body is what keeps its
    // top corners round.
    p.setClipPath(body);
    p.fillRect(QRectF(r.left(), r.top(), r.width(), 26), AppColors::APP_TITELBACKGROUND);
    p.fillRect(QRectF(r.left(), r.top() + 25, r.width(), 1), mix(AppColors::APP_TITELBACKGROUND, Qt::black, 0.15));
    // Clipping is turned off before the dots and the title so that they are not limited to the
    // body.
    p.setClipping(false);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 3; ++i) {
        p.setBrush(i == 0 ? QColor(0xE0, 0x6C, 0x5E) : i == 1 ? QColor(0xE8, 0xC0, 0x5A) : QColor(0x8C, 0xC8, 0x6A));
        p.drawEllipse(QPointF(r.left() + 14 + i * 14, r.top() + 13), 4.5, 4.5);
    }
    p.setFont(sans(12, true));
    p.setPen(AppColors::APP_TITLE_SHADOW);
    // The title is drawn first one point lower in the shadow colour, then in place in the title
    // colour.
    p.drawText(QRectF(r.left(), r.top() + 1, r.width(), 26), Qt::AlignCenter, title);
    p.setPen(AppColors::APP_TITEL_COLOR);
    p.drawText(QRectF(r.left(), r.top(), r.width(), 26), Qt::AlignCenter, title);
    p.restore();
}

// Renders a whole button image and draws it at r's top-left corner. The size is truncated to whole
// points, and the image carries the current scale, so it keeps its point size on every canvas.
void miniButton(QPainter &p, const QRectF &r, const QString &caption, bool pressed)
{
    p.save();
    p.translate(r.topLeft());
    QImage face = buttonFace(int(r.width()), int(r.height()), caption, pressed);
    p.drawImage(0, 0, face);
    p.restore();
}

// A disc of radius 17 with the step number in white, centred on c.
void stepBadge(QPainter &p, const QPointF &c, int n)
{
    p.save();
    smooth(p);
    p.setPen(Qt::NoPen);
    p.setBrush(AppColors::APP_TITEL_COLOR);
    p.drawEllipse(c, 17, 17);
    p.setPen(Qt::white);
    p.setFont(sans(20, true));
    p.drawText(QRectF(c.x() - 17, c.y() - 17, 34, 34), Qt::AlignCenter, QString::number(n));
    p.restore();
}

// The heading takes a 26-point line at the top, and the body wraps in the space from 30 points
// down to the bottom of r.
void textBlock(QPainter &p, const QRectF &r, const QString &head, const QString &body)
{
    p.save();
    p.setPen(AppColors::BUTTON_NORMAL_TEXTCOLOR);
    p.setFont(sans(19, true));
    p.drawText(QRectF(r.left(), r.top(), r.width(), 26), Qt::AlignLeft | Qt::AlignVCenter, head);
    p.setPen(QColor(0x70, 0x70, 0x70));
    p.setFont(sans(14));
    p.drawText(QRectF(r.left(), r.top() + 30, r.width(), r.height() - 30), Qt::AlignLeft | Qt::TextWordWrap, body);
    p.restore();
}

// The icon square is the row's height minus 14, inset by 7. Name and maker start at left + height
// + 2, with baselines at 45 % and 78 % of the row's height.
void listRowMock(QPainter &p, const QRectF &r, bool even, bool selected, const QString &name,
                 const QString &maker, const QColor &iconColour)
{
    p.save();
    smooth(p);
    if (selected) {
        QLinearGradient g(r.topLeft(), r.bottomLeft());
        g.setColorAt(0, AppColors::LISTBOX_SELECTION_START);
        g.setColorAt(1, AppColors::LISTBOX_SELECTION_END);
        p.fillRect(r, g);
    } else {
        p.fillRect(r, even ? AppColors::LISTBOX_EVEN_COLOR : AppColors::LISTBOX_ODD_COLOR);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(iconColour);
    p.drawRoundedRect(QRectF(r.left() + 8, r.top() + 7, r.height() - 14, r.height() - 14), 5, 5);
    p.setPen(AppColors::LISTBOX_TEXTCOLOR);
    p.setFont(sans(13, true));
    p.drawText(QPointF(r.left() + r.height() + 2, r.top() + r.height() * 0.45), name);
    p.setPen(AppColors::LISTBOX_TEXTCOLOR2);
    p.setFont(sans(11));
    p.drawText(QPointF(r.left() + r.height() + 2, r.top() + r.height() * 0.78), maker);
    p.restore();
}

QImage welcomePicture()
{
    // Three cards, each with a numbered heading and a small window mock, below a logo and a title.
    const int W = 1257, H = 450;
    QImage img = canvas(W, H);
    QPainter p(&img);
    smooth(p);
    QLinearGradient bg(0, 0, 0, H);
    bg.setColorAt(0, QColor(0xF7, 0xF8, 0xFA));
    bg.setColorAt(1, QColor(0xE9, 0xEC, 0xF0));
    p.fillRect(img.rect(), bg);

    // Heading.
    drawLogo(p, QRectF(40, 28, 64, 64));
    p.setPen(AppColors::APP_TITEL_COLOR);
    p.setFont(sans(30, true));
    p.drawText(QPointF(122, 62), QStringLiteral("Welcome to Quillora"));
    p.setPen(QColor(0x70, 0x70, 0x70));
    p.setFont(sans(16));
    p.drawText(QPointF(124, 88), QStringLiteral("Your samples from the Zandrovex store, in three steps."));

    // Three 370-point columns between margins of 40: gap = (1257 - 80 - 1110) / 2 = 33.5. The
    // columns start at 40, 443.5 and 847, and the last one ends at 1217.
    const qreal colW = 370, gap = (W - 80 - 3 * colW) / 2.0, top = 122;
    const QStringList heads = {QStringLiteral("Sign in"), QStringLiteral("Find your sounds"),
                               QStringLiteral("Redeem and download")};
    const QStringList bodies = {
        QStringLiteral("Create a free account or sign in with the one you have. Your name then shows in the top right corner."),
        QStringLiteral("Open CATALOG, filter by category and format, search, and listen to the demos of every product."),
        QStringLiteral("Enter your download code and press Verify. Your files arrive in your Downloads folder.")};
    for (int i = 0; i < 3; ++i) {
        const qreal x = 40 + i * (colW + gap);
        const QRectF card(x, top, colW, 300);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 18));
        p.drawRoundedRect(card.translated(0, 3), 12, 12);
        p.setBrush(Qt::white);
        p.setPen(QPen(AppColors::BUTTON_NORMAL_BORDER, 1));
        p.drawRoundedRect(card, 12, 12);
        stepBadge(p, QPointF(x + 36, top + 36), i + 1);
        textBlock(p, QRectF(x + 64, top + 22, colW - 84, 90), heads[i], bodies[i]);

        // The mock area lies 20 in from each side of the card and 120 below its top, and is 160
        // tall inside the 300-point card.
        const QRectF stage(x + 20, top + 120, colW - 40, 160);
        // Column 0 shows a sign-in form, column 1 a catalog with CATALOG pressed and the second
        // row selected, and column 2 the download manager with a code and two progress bars.
        if (i == 0) {
            windowMock(p, stage, QStringLiteral("Sign In"));
            p.setFont(sans(12));
            p.setPen(AppColors::BUTTON_NORMAL_TEXTCOLOR);
            p.drawText(QPointF(stage.left() + 20, stage.top() + 52), QStringLiteral("E-mail"));
            p.drawText(QPointF(stage.left() + 20, stage.top() + 88), QStringLiteral("Password"));
            for (int f = 0; f < 2; ++f) {
                const QRectF field(stage.left() + 90, stage.top() + 36 + f * 36, stage.width() - 110, 24);
                ControlPaint::fillRoundRect(p, AppColors::TEXTFIELD_BACKGROUND, field.x(), field.y(), field.width(), field.height(), 10, 10);
                ControlPaint::drawRoundRect(p, QColor(0xCF, 0xCF, 0xCF), field.x(), field.y(), field.width(), field.height(), 10, 10);
            }
            p.setPen(AppColors::TEXTFIELD_TEXTCOLOR);
            p.drawText(QPointF(stage.left() + 100, stage.top() + 53), QStringLiteral("you@example.com"));
            p.drawText(QPointF(stage.left() + 100, stage.top() + 89), QStringLiteral("••••••••"));
            miniButton(p, QRectF(stage.right() - 130, stage.bottom() - 42, 110, 28), QStringLiteral("Sign In"), false);
        } else if (i == 1) {
            windowMock(p, stage, QStringLiteral("Quillora"));
            miniButton(p, QRectF(stage.left() + 12, stage.top() + 34, 80, 24), QStringLiteral("HOME"), false);
            miniButton(p, QRectF(stage.left() + 98, stage.top() + 34, 80, 24), QStringLiteral("CATALOG"), true);
            const QColor icons[] = {QColor(0x3C, 0x73, 0x98), QColor(0x5E, 0x9E, 0x4A), QColor(0xC0, 0x7A, 0x2C)};
            const QStringList names = {QStringLiteral("Dusty Breaks Vol. 1"), QStringLiteral("Analog Textures"),
                                       QStringLiteral("Deep House Keys")};
            // Rows 0 and 2 use the even colour, and only row 1 is drawn selected.
            for (int r = 0; r < 3; ++r)
                listRowMock(p, QRectF(stage.left() + 1, stage.top() + 66 + r * 31, stage.width() - 2, 31),
                            r % 2 == 0, r == 1, names[r], QStringLiteral("Northwave Samples"), icons[r]);
        } else {
            windowMock(p, stage, QStringLiteral("Download Manager"));
            const QRectF field(stage.left() + 14, stage.top() + 38, stage.width() - 140, 26);
            ControlPaint::fillRoundRect(p, AppColors::TEXTFIELD_BACKGROUND, field.x(), field.y(), field.width(), field.height(), 10, 10);
            ControlPaint::drawRoundRect(p, QColor(0xCF, 0xCF, 0xCF), field.x(), field.y(), field.width(), field.height(), 10, 10);
            p.setFont(sans(12));
            p.setPen(AppColors::TEXTFIELD_TEXTCOLOR);
            p.drawText(QPointF(field.left() + 10, field.top() + 17), QStringLiteral("QX7-4KD2-91AB"));
            miniButton(p, QRectF(stage.right() - 116, stage.top() + 37, 102, 28), QStringLiteral("Verify"), false);
            for (int r = 0; r < 2; ++r) {
                const QRectF row(stage.left() + 14, stage.top() + 78 + r * 38, stage.width() - 28, 32);
                p.fillRect(row, r == 0 ? AppColors::LISTBOX_EVEN_COLOR : AppColors::LISTBOX_ODD_COLOR);
                p.setPen(AppColors::LISTBOX_TEXTCOLOR);
                p.setFont(sans(11, true));
                p.drawText(QPointF(row.left() + 8, row.top() + 13), r == 0 ? QStringLiteral("Dusty_Breaks_Part1.zip")
                                                                            : QStringLiteral("Dusty_Breaks_Part2.zip"));
                // The first file's bar is full and uses the OK colour; the second is 55 % filled.
                const qreal done = r == 0 ? 1.0 : 0.55;
                const QRectF bar(row.left() + 8, row.top() + 19, row.width() - 16, 7);
                ControlPaint::fillRoundRect(p, Qt::white, bar.x(), bar.y(), bar.width(), bar.height(), 7, 7);
                ControlPaint::fillRoundRect(p, r == 0 ? AppColors::DIALOG_TITEL_COLOR_OK : AppColors::APP_TITEL_COLOR,
                                            bar.x(), bar.y(), bar.width() * done, bar.height(), 7, 7);
            }
        }
    }
    return img;
}

QImage accountHintPicture()
{
    // The end of a title strip with a signed-in name, its menu open with a pointer on it, and a
    // caption joined to the name by a curved arrow.
    const int W = 380, H = 207;
    QImage img = canvas(W, H);
    QPainter p(&img);
    smooth(p);
    p.fillRect(img.rect(), QColor(0xF3, 0xF4, 0xF6));
    // The right end of the main window's title strip, with the signed-in name.
    const QRectF strip(-20, 14, W + 6, 48);
    p.setPen(QPen(AppColors::BUTTON_NORMAL_BORDER, 1));
    p.setBrush(Qt::white);
    p.drawRoundedRect(strip, 8, 8);
    QPainterPath top;
    // A rounded 16-point band in the title colour over the strip's top.
    top.addRoundedRect(QRectF(strip.left(), strip.top(), strip.width(), 16), 8, 8);
    p.fillPath(top, AppColors::APP_TITELBACKGROUND);
    const QRectF bar(20, 36, W - 46, 22);
    ControlPaint::fillRoundRect(p, AppColors::BUTTON_NORMAL_BACKGROUND, bar.x(), bar.y(), bar.width(), bar.height(), 10, 10);
    ControlPaint::drawRoundRect(p, AppColors::BUTTON_NORMAL_BORDER, bar.x(), bar.y(), bar.width(), bar.height(), 10, 10);
    p.setFont(sans(12));
    p.setPen(QColor(0x7F, 0x7F, 0x7F));
    const QString name = QStringLiteral("you@example.com");
    // The name is right-aligned by measuring it in the current font: it ends 16 points before the
    // bar's right edge. The menu, the pointer, the caption's width and the arrow's end are all
    // placed from nameX.
    const qreal nameX = bar.right() - 16 - QFontMetricsF(p.font()).horizontalAdvance(name);
    p.drawText(QPointF(nameX, bar.top() + 15), name);

    // The menu that the name opens, "Account" highlighted.
    const QRectF menu(nameX - 6, 66, 150, 96);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 40));
    p.drawRoundedRect(menu.translated(0, 3), 6, 6);
    p.setBrush(Qt::white);
    p.setPen(QPen(QColor(0xCC, 0xCC, 0xCC), 1));
    p.drawRoundedRect(menu, 6, 6);
    const QStringList items = {QStringLiteral("Account"), QStringLiteral("Downloads"), QStringLiteral("SignOut")};
    for (int i = 0; i < 3; ++i) {
        // Three 26-point items at a 28-point pitch, starting 6 below the menu's top: the last one
        // ends at 6 + 56 + 26 = 88, within the menu's 96.
        const QRectF item(menu.left() + 4, menu.top() + 6 + i * 28, menu.width() - 8, 26);
        if (i == 0) {
            p.setPen(Qt::NoPen);
            p.setBrush(AppColors::APP_TITEL_COLOR);
            p.drawRoundedRect(item, 4, 4);
        }
        p.setPen(i == 0 ? Qt::white : AppColors::BUTTON_NORMAL_TEXTCOLOR);
        p.setFont(sans(13, i == 0));
        p.drawText(item.adjusted(12, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, items[i]);
    }
    // A pointer on "Account".
    QPainterPath cursor;
    // The pointer's tip lies 22 below the menu's top, inside item 0, which spans 6 to 32.
    const QPointF t(menu.left() + 98, menu.top() + 22);
    cursor.moveTo(t);
    cursor.lineTo(t + QPointF(0, 17));
    cursor.lineTo(t + QPointF(4.5, 13));
    cursor.lineTo(t + QPointF(8, 20));
    cursor.lineTo(t + QPointF(10.5, 19));
    cursor.lineTo(t + QPointF(7, 12));
    cursor.lineTo(t + QPointF(12.5, 12));
    cursor.closeSubpath();
    p.setPen(QPen(Qt::white, 1.4));
    p.setBrush(Qt::black);
    p.drawPath(cursor);

    // Caption at the lower left.
    p.setPen(AppColors::BUTTON_NORMAL_TEXTCOLOR);
    p.setFont(sans(13, true));
    // The caption's width of nameX - 40 makes it wrap before it reaches the menu.
    p.drawText(QRectF(18, 120, nameX - 40, 70), Qt::AlignLeft | Qt::TextWordWrap,
               QStringLiteral("Your account is one click away."));
    p.setPen(AppColors::APP_TITEL_COLOR);
    p.setPen(QPen(AppColors::APP_TITEL_COLOR, 2, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    QPainterPath curve;
    // The curve runs from below the caption up to a point just left of the name. The two short
    // strokes at its end form the arrow head.
    curve.moveTo(110, 118);
    curve.cubicTo(140, 80, 175, 60, nameX - 14, 48);
    p.drawPath(curve);
    p.drawLine(QPointF(nameX - 14, 48), QPointF(nameX - 24, 44));
    p.drawLine(QPointF(nameX - 14, 48), QPointF(nameX - 22, 55));
    return img;
}

// ---- format icons ----

QString formatIconName(const QString &format)
{
    // Keeps the first comma-separated part, turns '/', '&' and ' ' into '_', drops '-', lowercases
    // it and adds ".png". "WAV/AIFF" gives "wav_aiff.png", "NN-XT" gives "nnxt.png" and "Apple
    // Loops" gives "apple_loops.png". An empty first part gives ".png", which drawAll skips.
    QString first = format.section(QLatin1Char(','), 0, 0);
    first.replace(QLatin1Char('/'), QLatin1Char('_'));
    first.replace(QLatin1Char('&'), QLatin1Char('_'));
    first.replace(QLatin1Char(' '), QLatin1Char('_'));
    first.remove(QLatin1Char('-'));
    return first.toLower() + QStringLiteral(".png");
}

// The family picks the tile's colour and the glyph along its foot.
enum class Family { Audio, Loops, Sampler, Midi };

struct FormatLook {
    QString label;  // the short label on the tile ("\n" splits two lines)
    Family family;
};

FormatLook lookFor(const QString &format)
{
    // Tests run case-insensitively in this order, and the first match wins. So "Acid WAV" hits
    // acid before wav and becomes "ACID\nWAV" in Loops. "WAV/AIFF" gives "WAV\nAIFF", a lone
    // "AIFF" is caught by "aif" and kept as "AIFF", and an unknown format such as "SFZ" falls to
    // Sampler with its text in capitals.
    const QString f = format.toLower();
    auto has = [&](const char *s) { return f.contains(QLatin1String(s)); };
    if (has("midi"))
        return {QStringLiteral("MIDI"), Family::Midi};
    if (has("rex"))
        return {format.toUpper().remove(QLatin1Char(' ')), Family::Loops};
    if (has("apple"))
        return {QStringLiteral("APPLE\nLOOPS"), Family::Loops};
    if (has("acid"))
        return {has("wav") ? QStringLiteral("ACID\nWAV") : QStringLiteral("ACID"), Family::Loops};
    if (has("wav") && has("aiff"))
        return {QStringLiteral("WAV\nAIFF"), Family::Audio};
    if (has("wav") || has("aif"))
        return {format.toUpper(), Family::Audio};
    if (has("stylus") || has("rmx"))
        return {QStringLiteral("RMX"), Family::Sampler};
    if (has("kontakt"))
        return {QStringLiteral("KONTAKT"), Family::Sampler};
    if (has("halion"))
        return {QStringLiteral("HALion"), Family::Sampler};
    if (has("battery"))
        return {QStringLiteral("BATTERY"), Family::Sampler};
    return {format.toUpper(), Family::Sampler};
}

QColor familyColour(Family f)
{
    switch (f) {
    case Family::Audio: return AppColors::APP_TITEL_COLOR;
    case Family::Loops: return QColor(0x4E, 0x8F, 0x3E);
    case Family::Sampler: return QColor(0xB8, 0x6E, 0x24);
    case Family::Midi: return QColor(0x6E, 0x55, 0x9E);
    }
    // Reached only for a value outside the four enumerators, since the switch has no default.
    return AppColors::APP_TITEL_COLOR;
}

// The family's glyph along the tile's foot: a waveform, a loop, sampler pads or keys.
void familyGlyph(QPainter &p, const QRectF &r, Family f)
{
    p.save();
    // The translucent white pen is shared by every family except Sampler, which fills its pads
    // instead.
    p.setPen(QPen(QColor(255, 255, 255, 150), 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    switch (f) {
    case Family::Audio: {
        QPainterPath wave;
        // 41 points across the width: t * 6π gives three sine periods. The envelope 1 - 1.4|t -
        // 0.5| is 1 in the middle and 0.3 at both ends, so the wave swells towards the centre.
        for (int i = 0; i <= 40; ++i) {
            const qreal t = i / 40.0;
            const qreal y = r.center().y() + std::sin(t * 6 * M_PI) * r.height() * 0.42 * (1 - std::abs(t - 0.5) * 1.4);
            const QPointF pt(r.left() + t * r.width(), y);
            // The first point starts the path, and every later one extends it.
            i ? wave.lineTo(pt) : wave.moveTo(pt);
        }
        p.drawPath(wave);
        break;
    }
    case Family::Loops: {
        // An ellipse 1.8 times the strip's height, centred. The arc runs 300° from 30°, leaving a
        // gap on the right, and the two short strokes make an arrow head at the arc's start angle.
        const QRectF loop(r.center().x() - r.height() * 0.9, r.top(), r.height() * 1.8, r.height());
        p.drawArc(loop, 30 * 16, 300 * 16);
        const QPointF end(loop.center().x() + loop.width() / 2 * std::cos(M_PI / 6),
                          loop.center().y() - loop.height() / 2 * std::sin(M_PI / 6));
        p.drawLine(end, end + QPointF(-2.6, -0.6));
        p.drawLine(end, end + QPointF(0.2, 2.6));
        break;
    }
    case Family::Sampler: {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, 150));
        // Two rows of four pads. Each pad is 42 % of the height, with gaps 45 % of a pad between
        // columns and 60 % of that between rows. For a 6-point strip: s = 2.52, gap ≈ 1.13 and
        // total ≈ 13.5, centred.
        const qreal s = r.height() * 0.42, gap = s * 0.45;
        const qreal total = 4 * s + 3 * gap;
        for (int row = 0; row < 2; ++row)
            for (int col = 0; col < 4; ++col)
                p.drawRoundedRect(QRectF(r.center().x() - total / 2 + col * (s + gap), r.top() + row * (s + gap * 0.6), s, s), 0.8, 0.8);
        break;
    }
    case Family::Midi: {
        p.setPen(QPen(QColor(255, 255, 255, 150), 1));
        p.setBrush(QColor(255, 255, 255, 60));
        // Seven keys, each a seventh of the width, outlined over a faint fill.
        const qreal kw = r.width() / 7;
        for (int k = 0; k < 7; ++k)
            p.drawRect(QRectF(r.left() + k * kw, r.top(), kw, r.height()));
        break;
    }
    }
    p.restore();
}

QImage formatIcon(const QString &format)
{
    // A 38-point tile with a 1-point margin, coloured by family, with the label above and the
    // family glyph below.
    const int S = 38;
    QImage img = canvas(S, S);
    QPainter p(&img);
    smooth(p);
    const FormatLook look = lookFor(format);
    const QColor base = familyColour(look.family);
    const QRectF tile(1, 1, S - 2, S - 2);
    QLinearGradient g(tile.topLeft(), tile.bottomLeft());
    g.setColorAt(0, mix(base, Qt::white, 0.18));
    g.setColorAt(1, mix(base, Qt::black, 0.15));
    p.setPen(QPen(mix(base, Qt::black, 0.3), 1));
    p.setBrush(g);
    p.drawRoundedRect(tile.adjusted(0.5, 0.5, -0.5, -0.5), 7, 7);

    const QStringList lines = look.label.split(QLatin1Char('\n'));
    const QRectF textArea(3, 4, S - 6, 22);
    // Two-line labels start at 10 pixels and one-line labels at 12.
    qreal px = lines.size() > 1 ? 10 : 12;
    QFont f = sans(px, true);
    auto widest = [&](const QFont &font) {
        qreal w = 0;
        for (const QString &l : lines)
            w = qMax(w, QFontMetricsF(font).horizontalAdvance(l));
        return w;
    };
    // Long names are narrowed (down to 70 %) before they are made smaller.
    while (px > 7 && widest(f) * 0.7 > textArea.width()) {
        px -= 1;
        f.setPixelSize(int(px));
    }
    // Squeezes horizontally whatever still overflows, never widening: that 40-point label gets sx
    // = 0.8.
    const qreal sx = qMin(1.0, textArea.width() / widest(f));
    p.save();
    p.setFont(f);
    p.setPen(Qt::white);
    // Scales only x about the text area's centre. The rectangle is widened by 1/sx, so after
    // scaling it again covers exactly the text area.
    p.translate(textArea.center());
    p.scale(sx, 1.0);
    p.drawText(QRectF(-textArea.width() / (2 * sx), -textArea.height() / 2, textArea.width() / sx, textArea.height()),
               Qt::AlignCenter, look.label);
    p.restore();
    // The glyph strip is 24 x 6 points, starting 27 points down, below the label.
    familyGlyph(p, QRectF(7, 27, S - 14, 6), look.family);
    return img;
}

QStringList formatsFromData(const QString &dataFile)
{
    // An unreadable file gives an empty list. JSON that does not parse gives a null document,
    // whose empty object has no "products", so the list is empty again. Each product's "format" is
    // split on commas, and empty pieces are dropped.
    QFile f(dataFile);
    QStringList formats;
    if (!f.open(QIODevice::ReadOnly))
        return formats;
    const QJsonArray products = QJsonDocument::fromJson(f.readAll()).object().value(QStringLiteral("products")).toArray();
    for (const QJsonValue &v : products)
        for (const QString &one : v.toObject().value(QStringLiteral("format")).toString().split(QLatin1Char(',')))
            if (!one.isEmpty())
                formats << one;
    return formats;
}

} // namespace

// The named pictures and the format icons, at the current scale.
static void drawAll()
{
    const QStringList partGlyph; // (the part buttons use the download arrow)
    // Six part buttons, each saved once enabled and once disabled, all using the download arrow.
    for (int n = 1; n <= 6; ++n) {
        const QString caption = QStringLiteral("Part %1").arg(n);
        save(pill(92, 24, caption, true, downArrow), QStringLiteral("download_part_%1_normal.png").arg(n));
        save(pill(92, 24, caption, false, downArrow), QStringLiteral("download_part_%1_disabled.png").arg(n));
    }
    save(pill(100, 24, QStringLiteral("Support"), true, questionGlyph), QStringLiteral("get_support.png"));
    save(frameBorder(), QStringLiteral("FrameBorderImage.png"));

    // Each entry is a file name without ".png", a width in points and a caption; each one is saved
    // as a normal face and as a " Pressed" face.
    struct Face { const char *file; int w; const char *caption; };
    const Face faces[] = {
        {"Cancel", 115, "Cancel"}, {"CATALOG", 180, "CATALOG"}, {"Download Later", 140, "Download Later"},
        {"Download Now", 140, "Download Now"}, {"HOME", 180, "HOME"}, {"Update Account", 150, "Update Account"},
        {"Verify", 111, "Verify"}, {"Try it again", 130, "Try it again"}, {"Select Product", 145, "Select Product"},
    };
    for (const Face &f : faces) {
        save(buttonFace(f.w, 28, QString::fromUtf8(f.caption), false), QString::fromUtf8(f.file) + QStringLiteral(".png"));
        save(buttonFace(f.w, 28, QString::fromUtf8(f.caption), true), QString::fromUtf8(f.file) + QStringLiteral(" Pressed.png"));
    }
    // A second copy of the normal Download Now face under another file name.
    save(buttonFace(140, 28, QStringLiteral("Download Now"), false), QStringLiteral("Download Now-1.png"));
    save(buttonFace(120, 28, QStringLiteral("Account"), false), QStringLiteral("account_normal.png"));
    save(buttonFace(120, 28, QStringLiteral("Account"), true), QStringLiteral("account_pressed.png"));
    save(buttonFace(120, 28, QStringLiteral("Downloads"), false), QStringLiteral("downloads_normal.png"));
    save(buttonFace(120, 28, QStringLiteral("Downloads"), true), QStringLiteral("download_pressed.png"));
    for (int n = 1; n <= 4; ++n) {
        const QString caption = n == 1 ? QStringLiteral("Play Demo") : QStringLiteral("Play Demo %1").arg(n);
        save(buttonFace(120, 28, caption, false), QStringLiteral("play_%1.png").arg(n));
        save(buttonFace(120, 28, caption, true), QStringLiteral("play_%1_hit.png").arg(n));
    }
    save(buttonFace(130, 28, QStringLiteral("Download Demo"), false), QStringLiteral("download_demo.png"));
    save(buttonFace(130, 28, QStringLiteral("Download Demo"), true), QStringLiteral("download_demo_hit.png"));

    // The check and cancel symbols at 100 points, in the OK colour and in red.
    save(statusSymbol(100, AppColors::DIALOG_TITEL_COLOR_OK, true), QStringLiteral("1332359617_Symbol_-_Check.png"));
    save(statusSymbol(100, QColor(0xE0, 0x3A, 0x32), false), QStringLiteral("1332359892_button_cancel.png"));

    // Close X, pause bars, magnifier and play triangle. The glyphs made of strokes set their own
    // pen, because roundButton leaves the pen off; the bars and the triangle fill with its white
    // brush.
    save(roundButton(18, [](QPainter &p, const QRectF &r) {
             p.setPen(QPen(Qt::white, 2.0, Qt::SolidLine, Qt::RoundCap));
             p.drawLine(r.topLeft(), r.bottomRight());
             p.drawLine(r.topRight(), r.bottomLeft());
         }), QStringLiteral("CloseButton_Hover.png"));
    save(roundButton(18, [](QPainter &p, const QRectF &r) {
             const qreal w = r.width() * 0.3;
             p.drawRoundedRect(QRectF(r.left() + r.width() * 0.1, r.top(), w, r.height()), 0.8, 0.8);
             p.drawRoundedRect(QRectF(r.right() - r.width() * 0.1 - w, r.top(), w, r.height()), 0.8, 0.8);
         }), QStringLiteral("PauseButton_hover.png"));
    save(roundButton(18, [](QPainter &p, const QRectF &r) {
             p.setPen(QPen(Qt::white, 1.8, Qt::SolidLine, Qt::RoundCap));
             p.setBrush(Qt::NoBrush);
             const qreal d = r.width() * 0.68;
             p.drawEllipse(QRectF(r.left(), r.top(), d, d));
             p.drawLine(QPointF(r.left() + d * 0.85, r.top() + d * 0.85), r.bottomRight());
         }), QStringLiteral("ShowButton_Hover.png"));
    save(roundButton(18, [](QPainter &p, const QRectF &r) {
             QPainterPath tri;
             tri.moveTo(r.left() + r.width() * 0.18, r.top());
             tri.lineTo(r.right(), r.center().y());
             tri.lineTo(r.left() + r.width() * 0.18, r.bottom());
             tri.closeSubpath();
             p.drawPath(tri);
         }), QStringLiteral("StartButton_Hover.png"));

    save(knob(), QStringLiteral("CustomNSscrollerDarkKnob.png"));
    save(knobSlot(), QStringLiteral("CustomNSscrollerDarkKnobSlot.png"));
    save(arrow(false), QStringLiteral("CustomNSscrollerDarkIncrArrow.png"));
    save(arrow(true), QStringLiteral("CustomNSscrollerDarkDecrArrow.png"));

    // logo(128) is saved under the name "quillora_126.png", as written here.
    save(storeLogo(34), QStringLiteral("ZandrovexLogo34x34.png"));
    save(welcomePicture(), QStringLiteral("example_2.png"));
    save(accountHintPicture(), QStringLiteral("example_21.png"));
    save(logo(34), QStringLiteral("quillora_34.png"));
    save(logo(64), QStringLiteral("quillora_641.png"));
    save(logo(128), QStringLiteral("quillora_126.png"));

    // Every named picture must now exist.
    for (int i = 0; i < Pictures::count(); ++i) {
        if (!out.exists(atScale(Pictures::fileNameAt(i)))) {
            QTextStream(stderr) << "missing " << atScale(Pictures::fileNameAt(i)) << "\n";
            std::exit(1);
        }
    }

    // Format icons: the formats of the local store's data and the common ones.
    QStringList formats = formatsFromData(QStringLiteral(QUILLORA_SOURCE_RESOURCES "/../tools/devstore/data.json"));
    formats << QStringLiteral("WAV") << QStringLiteral("AIFF") << QStringLiteral("WAV/AIFF") << QStringLiteral("REX")
            << QStringLiteral("REX2") << QStringLiteral("Apple Loops") << QStringLiteral("Kontakt")
            << QStringLiteral("EXS24") << QStringLiteral("SFZ") << QStringLiteral("MIDI") << QStringLiteral("Acid")
            << QStringLiteral("Acid WAV") << QStringLiteral("NN-XT") << QStringLiteral("HALion")
            << QStringLiteral("Battery") << QStringLiteral("Stylus RMX");
    // done is keyed by file name, so formats that map to the same file are drawn once, by the
    // first of them: "WAV/AIFF" read from the data wins over the later fixed one. It is local, so
    // each scale draws them all again.
    QSet<QString> done;
    for (const QString &format : std::as_const(formats)) {
        const QString file = formatIconName(format);
        if (file == QLatin1String(".png") || done.contains(file))
            continue;
        done.insert(file);
        save(formatIcon(format), file);
    }
}

int main(int argc, char **argv)
{
    // Uses the offscreen platform unless the caller chose one, so that the tool needs no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The colours are set up before any drawing, because nearly every picture reads AppColors.
    AppColors::init();
    const QStringList args = QCoreApplication::arguments();
    // The --icons mode needs exactly a folder and an icon name; anything else exits with status 2.
    if (args.size() > 1 && args.at(1) == QLatin1String("--icons")) {
        if (args.size() != 4) {
            QTextStream(stderr) << "usage: quillora-pictures --icons <folder> <icon name>\n";
            return 2;
        }
        return writeIcons(args.at(2), args.at(3));
    }
    // The folder argument is optional. The result of mkpath is not checked here, so a folder that
    // cannot be made shows up as the first failed save.
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(QUILLORA_SOURCE_RESOURCES);
    QDir().mkpath(folder);
    out = QDir(folder);

    // Draws the whole set three times, at scales 1, 2 and 3. written counts the files of all three
    // passes.
    for (scale = 1; scale <= 3; ++scale)
        drawAll();
    QTextStream(stdout) << written << " pictures written to " << out.absolutePath() << "\n";
    return 0;
}
