#pragma once
// The Download Manager's owner-drawn list: fixed-height rows whose owner paints the background
// and the content of each cell and handles clicks at positions inside a cell.
#include <QAbstractScrollArea>

class DownloadListBox : public QAbstractScrollArea
{
    Q_OBJECT
public:
    explicit DownloadListBox(QWidget *parent = nullptr);

    int RowHeight = 48;
    int ListIndex = -1; // the selected row, -1 for none; never drawn

    int RowCount() const { return rows; }
    void DeleteAllRows();
    void AddRow();
    // Keeps the rows already there and adds or drops rows at the end.
    void setRowCount(int count);

    // The rectangle of a row position in viewport coordinates.
    QRect cellRect(int row) const;
    // The row at a viewport point, or -1.
    int rowAt(const QPoint &p) const;

signals:
    // Every row position the list shows, rows without content included.
    void CellBackgroundPaint(QPainter *g, int row, const QRect &cell);
    // Only rows that exist. Coordinates are the cell's own (the painter is translated).
    void CellTextPaint(QPainter *g, int row, int width, int height);
    // x and y in the cell's own coordinates.
    void CellClick(int row, int x, int y);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void updateScrollRange();
    int rows = 0;
};
