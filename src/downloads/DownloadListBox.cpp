#include "downloads/DownloadListBox.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

DownloadListBox::DownloadListBox(QWidget *parent) : QAbstractScrollArea(parent)
{
    setFrameShape(QFrame::Box);
    setFrameShadow(QFrame::Plain);
    setLineWidth(1);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff); // the wheel still scrolls
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    viewport()->setAutoFillBackground(false);
}

void DownloadListBox::DeleteAllRows()
{
    setRowCount(0);
}

void DownloadListBox::AddRow()
{
    setRowCount(rows + 1);
}

void DownloadListBox::setRowCount(int count)
{
    rows = qMax(0, count);
    if (ListIndex >= rows)
        ListIndex = -1;
    updateScrollRange();
    viewport()->update();
}

QRect DownloadListBox::cellRect(int row) const
{
    return QRect(0, row * RowHeight - verticalScrollBar()->value(), viewport()->width(), RowHeight);
}

int DownloadListBox::rowAt(const QPoint &p) const
{
    const int row = (p.y() + verticalScrollBar()->value()) / RowHeight;
    return p.y() < 0 || row >= rows ? -1 : row;
}

void DownloadListBox::updateScrollRange()
{
    const int content = rows * RowHeight;
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setSingleStep(RowHeight / 2);
    verticalScrollBar()->setRange(0, qMax(0, content - viewport()->height()));
}

void DownloadListBox::paintEvent(QPaintEvent *)
{
    QPainter g(viewport());
    const int top = verticalScrollBar()->value();
    const int first = top / RowHeight;
    const int last = (top + viewport()->height()) / RowHeight;
    for (int row = first; row <= last; ++row) {
        const QRect cell = cellRect(row);
        g.save();
        emit CellBackgroundPaint(&g, row, cell);
        g.restore();
        if (row < rows) {
            g.save();
            g.translate(cell.topLeft());
            g.setClipRect(QRect(0, 0, cell.width(), cell.height()));
            emit CellTextPaint(&g, row, cell.width(), cell.height());
            g.restore();
        }
    }
}

void DownloadListBox::mousePressEvent(QMouseEvent *event)
{
    const QPoint p = event->position().toPoint();
    const int y = p.y() + verticalScrollBar()->value();
    const int row = y / RowHeight;
    if (p.y() < 0 || row < 0 || row >= rows) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    ListIndex = row;
    emit CellClick(row, p.x(), y - row * RowHeight);
}

void DownloadListBox::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateScrollRange();
}

void DownloadListBox::scrollContentsBy(int, int)
{
    viewport()->update();
}

// The second of two quick clicks arrives as a double click; here it is a click of its own.
void DownloadListBox::mouseDoubleClickEvent(QMouseEvent *event)
{
    mousePressEvent(event);
}
