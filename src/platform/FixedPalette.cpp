/*
 * Works out contrast ratios from relative luminance and builds a palette for one background
 * colour. Text is black or white, whichever contrasts more; field and button shades come from the
 * background. Grey, placeholder and link colours pass through readableOn, which keeps their hue
 * and saturation and moves only their lightness until they reach kLeastContrast. apply gives the
 * finished palette to one widget.
 */
#include "platform/FixedPalette.h"

#include <QWidget>
#include <cmath>

namespace FixedPalette {

namespace {

double luminance(const QColor &c)
{
    // Turns an sRGB channel in 0..1 into linear light: a straight line below 0.04045, a 2.4 power
    // curve above it.
    auto channel = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

bool isLight(const QColor &c)
{
    // Where black text reads better than white.
    return contrast(c, Qt::black) >= contrast(c, Qt::white);
}

} // namespace

double contrast(const QColor &a, const QColor &b)
{
    const double la = luminance(a), lb = luminance(b);
    // The 0.05 keeps the ratio finite for black. Black on white gives 1.05/0.05 = 21, and any
    // colour on itself gives 1.
    return (qMax(la, lb) + 0.05) / (qMin(la, lb) + 0.05);
}

QColor readableOn(const QColor &text, const QColor &background)
{
    QColor c = text.toRgb();
    // Alpha is set to 255, so the colour returned here is always opaque, whatever alpha the caller
    // gave.
    c.setAlpha(255);
    if (contrast(c, background) >= kLeastContrast)
        return c;
    // A little over the least: drawn and smoothed, a text's ink comes out a shade short of its colour.
    const double wanted = kLeastContrast + 0.1;
    const bool darken = isLight(background);
    float h, s, l, a;
    c.getHslF(&h, &s, &l, &a);
    // Lightness in small steps: the first that reads is the nearest to the colour asked for.
    for (int i = 0; i <= 200; ++i) {
        l = qBound(0.0f, darken ? l - 0.005f : l + 0.005f, 1.0f);
        const QColor next = QColor::fromHslF(h, s, l);
        if (contrast(next, background) >= wanted)
            return next;
    }
    return darken ? QColor(Qt::black) : QColor(Qt::white);
}

QPalette forBackground(const QColor &background)
{
    const bool light = isLight(background);
    const QColor window = background.toRgb();
    const QColor text = light ? QColor(Qt::black) : QColor(Qt::white);
    const QColor base = light ? QColor(Qt::white) : window.darker(130);
    const QColor button = light ? window.darker(106) : window.lighter(130);
    QPalette pal(button, window);
    const QColor grey(0x80, 0x80, 0x80);
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const bool enabled = group != QPalette::Disabled;
        pal.setColor(group, QPalette::Window, window);
        pal.setColor(group, QPalette::Base, base);
        pal.setColor(group, QPalette::AlternateBase, light ? base.darker(104) : base.lighter(115));
        pal.setColor(group, QPalette::Button, button);
        pal.setColor(group, QPalette::WindowText, enabled ? text : readableOn(grey, window));
        pal.setColor(group, QPalette::Text, enabled ? text : readableOn(grey, base));
        pal.setColor(group, QPalette::ButtonText, enabled ? text : readableOn(grey, button));
        // Placeholders use greyed ink in every group, enabled ones included.
        pal.setColor(group, QPalette::PlaceholderText, readableOn(grey, base));
        pal.setColor(group, QPalette::Link, readableOn(QColor(0x00, 0x00, 0xFF), base));
        pal.setColor(group, QPalette::LinkVisited, readableOn(QColor(0x80, 0x00, 0x80), base));
        pal.setColor(group, QPalette::ToolTipBase, base);
        pal.setColor(group, QPalette::ToolTipText, text);
    }
    return pal;
}

void apply(QWidget *window, const QColor &background)
{
    if (window)
        window->setPalette(forBackground(background));
}

} // namespace FixedPalette
