/*
 * A fixed-height strip that paints its own background and a centred title over a shadow copy, with
 * an optional icon. The title's font and colours are built from the colour fields whenever the
 * strip gets a parent, so colours set later show only after the next parent change. Painting reads
 * those built attributes and draws no title until they exist. insertInto places the strip in a
 * main window's top tool bar area.
 */
#include "controls/CustomWindowFrame.h"

#include <QApplication>
#include <QEvent>
#include <QLayout>
#include <QFontMetricsF>
#include <QMainWindow>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QToolBar>

#include "platform/FixedPalette.h"

CustomWindowFrame::CustomWindowFrame(QWidget *parent) : QWidget(parent)
{
    setFocusPolicy(Qt::ClickFocus);
    // Tracking delivers moves with no button held, which mouseMoved needs.
    setMouseTracking(true);
    setFixedHeight(StripHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Without a parent, the attributes wait for the ParentChange event.
    if (parent)
        viewDidMoveToWindow();
}

void CustomWindowFrame::insertInto(QMainWindow *window)
{
    // A fixed tool bar is the band a main window keeps between its menu bar and its content.
    auto *band = new QToolBar(window);
    band->setObjectName(QStringLiteral("titleStrip"));
    band->setMovable(false);
    band->setFloatable(false);
    band->setAllowedAreas(Qt::TopToolBarArea);
    // Hidden, so the band is not listed in the window's tool bar menu.
    band->toggleViewAction()->setVisible(false);
    band->setContextMenuPolicy(Qt::PreventContextMenu);
    band->setStyleSheet(QStringLiteral("QToolBar { border: 0px; padding: 0px; margin: 0px; spacing: 0px; }"));
    band->layout()->setContentsMargins(0, 0, 0, 0);
    band->addWidget(this);
    window->addToolBar(Qt::TopToolBarArea, band);
    // The window grows by the strip, so the content keeps its height.
    window->resize(window->width(), window->height() + StripHeight);
}

void CustomWindowFrame::viewDidMoveToWindow()
{
    // The bold system font at the standard size of a title (13 px).
    QFont font = QApplication::font();
    font.setBold(true);
    font.setPixelSize(13);
    // The title's colour made just dark or light enough to read on the strip.
    const QColor title = QColor::fromHsvF(TitleColor.hsvHueF() < 0 ? 0 : TitleColor.hsvHueF(),
                                          TitleColor.hsvSaturationF(), TitleColor.valueF(), 1.0);
    // Achromatic colours report hue -1 and get 0; alpha is forced to 1. Only the title colour goes
    // through readableOn against BackColor; the shadow keeps its own.
    TitleAttributes = {font, FixedPalette::readableOn(title, BackColor), true};
    TitleShadowAttributes = {font, QColor::fromHsvF(TitleShadowColor.hsvHueF() < 0 ? 0 : TitleShadowColor.hsvHueF(),
                                                    TitleShadowColor.hsvSaturationF(), TitleShadowColor.valueF(), 1.0),
                             true};
    // window() is the strip itself while it has no parent, so focus is taken only inside a window.
    if (QWidget *w = window(); w && w != this)
        setFocus(Qt::OtherFocusReason);
}

bool CustomWindowFrame::event(QEvent *e)
{
    if (e->type() == QEvent::ParentChange)
        viewDidMoveToWindow();
    return QWidget::event(e);
}

void CustomWindowFrame::paintEvent(QPaintEvent *e)
{
    QPainter g(this);
    // Nothing of the window's frame lies beneath this strip, so it lays its own background.
    g.fillRect(e->rect(), BackColor);
    const QRect r = e->rect();
    DrawRect(g, r.left(), r.top(), r.width(), r.height());
}

void CustomWindowFrame::DrawRect(QPainter &g, double /*left*/, double /*top*/, double width, double /*height*/)
{
    g.save();
    if (!TitleText.isEmpty() && TitleAttributes.isSet) {
        // Set at every drawing: 19 with an icon, else 0.
        TitleIconSpace = TitleIcon.isNull() ? 0 : 19;
        const int tw = int(QFontMetricsF(TitleAttributes.font).horizontalAdvance(TitleText) + TitleIconSpace);
        // For width 800, a 200 px text and an icon, tw is 219 < 670, and x = 400 - 109.5 + 19 =
        // 309.5, with the text starting right of the icon's 19 px.
        if (tw < width - 130) {
            const double x = width / 2 - tw / 2.0 + TitleIconSpace;
            // The text's bottom edge (below its descenders) lies TitleTopPadding below the top.
            const double descent = QFontMetricsF(TitleAttributes.font).descent();
            const double bottom = TitleTopPadding;
            g.setRenderHint(QPainter::TextAntialiasing, true);
            g.setFont(TitleShadowAttributes.font);
            g.setPen(TitleShadowAttributes.color);
            // With padding 19 and descent 3, the shadow's baseline is 16; with delta 1, the
            // title's is 15.
            g.drawText(QPointF(x, bottom - descent), TitleText);
            g.setFont(TitleAttributes.font);
            g.setPen(TitleAttributes.color);
            g.drawText(QPointF(x, bottom - TitleShadowDeltaY - descent), TitleText);
            if (!TitleIcon.isNull()) {
                g.setRenderHint(QPainter::SmoothPixmapTransform, true);
                // The icon's bottom lies one pixel below the shadow text's bottom; only the
                // pixmap's top-left 16 x 16 is drawn.
                g.drawPixmap(QRectF(x - TitleIconSpace, bottom + 1 - 16, 16, 16), TitleIcon,
                             QRectF(0, 0, qMin(16, TitleIcon.width()), qMin(16, TitleIcon.height())));
            }
        }
    }
    g.restore();
}

bool CustomWindowFrame::mouseMoved(double x, double y)
{
    if (x > 8 && x < 70 && y > 0)
        update();
    return false;
}

void CustomWindowFrame::mouseMoveEvent(QMouseEvent *e)
{
    const QPointF p = e->position();
    // y is turned to count up from the bottom edge, so y > 0 in mouseMoved means above the bottom.
    mouseMoved(p.x(), height() - p.y());
    QWidget::mouseMoveEvent(e);
}
