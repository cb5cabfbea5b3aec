#include "controls/CustomPopUp.h"

#include "controls/ControlPaint.h"
#include "core/AppColors.h"
#include "platform/RuntimeException.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygonF>
#include <cmath>

CustomPopUp::CustomPopUp(QWidget *parent) : QWidget(parent)
{
}

void CustomPopUp::setListIndex(int v)
{
    mListIndex = v;
    if (v >= 0 && itemList.size() >= 2) {
        if (v >= itemList.size())
            throw OutOfBoundsException(QStringLiteral("CustomPopUp.ListIndex %1 of %2 rows").arg(v).arg(itemList.size()));
        mText = itemList.at(v);
        update(); // drawn with the next frame: a list filling its pop-up never waits on paints
    }
}

void CustomPopUp::AddRow(const QString &row)
{
    itemList.append(row);
}

void CustomPopUp::AddSeparator()
{
    itemList.append(QStringLiteral("Separator"));
}

void CustomPopUp::DeleteAllRows()
{
    itemList.clear();
    mListIndex = -1;
}

void CustomPopUp::paintEvent(QPaintEvent *)
{
    QPainter g(this);
    const int W = width(), H = height();
    ControlPaint::fillRoundRect(g, AppColors::BUTTON_NORMAL_BACKGROUND, 0, 0, W, H, 10, 10);
    ControlPaint::drawRoundRect(g, AppColors::BUTTON_NORMAL_BORDER, 0, 0, W, H, 10, 10);

    if (mListIndex >= 0 && itemList.size() >= 2) {
        const QFont f = ControlPaint::font(QStringLiteral("Helvetica"), 13);
        const int h = ControlPaint::stringHeight(f, mText, W);
        g.setFont(f);
        g.setPen(AppColors::BUTTON_NORMAL_TEXTCOLOR);
        g.drawText(QPoint(15, int(std::floor((H - h) / 2.0 + 12))), mText);
    }

    g.setRenderHint(QPainter::Antialiasing, true);
    g.setPen(Qt::NoPen);
    g.setBrush(AppColors::BUTTON_NORMAL_TEXTCOLOR);
    g.drawPolygon(QPolygonF({QPointF(W - 20, 9), QPointF(W - 10, 9), QPointF(W - 15, 19)}));
}

void CustomPopUp::mousePressEvent(QMouseEvent *e)
{
    e->accept();
    if (mMenu)
        mMenu->deleteLater();
    // The menu is built anew at every click; it pops up without blocking the event loop.
    auto *menu = new QMenu(this);
    mMenu = menu;
    if (mListIndex >= 0) {
        for (const QString &row : std::as_const(itemList)) {
            if (row.compare(QLatin1String("Separator"), Qt::CaseInsensitive) == 0) {
                menu->addSeparator();
            } else {
                QString label = row;
                QAction *a = menu->addAction(label.replace(QLatin1Char('&'), QLatin1String("&&")));
                a->setData(row);
            }
        }
    }
    connect(menu, &QMenu::triggered, this, [this](QAction *a) {
        mText = a->data().toString();
        repaint();
        emit Change();
    });
    connect(menu, &QMenu::aboutToHide, menu, &QObject::deleteLater);
    menu->popup(e->globalPosition().toPoint());
}

void CustomPopUp::mouseReleaseEvent(QMouseEvent *e)
{
    e->accept();
}

void CustomPopUp::contextMenuEvent(QContextMenuEvent *e)
{
    // No contextual menu of the control's own, and none of the parent's either.
    e->accept();
}
