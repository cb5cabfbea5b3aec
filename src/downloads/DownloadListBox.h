#pragma once
// The Download Manager's owner-drawn list: fixed-height rows whose owner paints the background
// and the content of each cell and handles clicks at positions inside a cell. Each row carries
// the same icon buttons; the keyboard and assistive tools reach them: Up and Down choose the row,
// Left and Right the button, Space or Return press it, as a click on it does.
#include <QAbstractScrollArea>
#include <QHash>
#include <QList>

#include <functional>

class DownloadListBox : public QAbstractScrollArea
{
    Q_OBJECT
public:
    explicit DownloadListBox(QWidget *parent = nullptr);
    ~DownloadListBox() override;

    int RowHeight = 48;
    int ListIndex = -1; // the selected row, -1 for none; drawn only as the keyboard's place

    int RowCount() const { return rows; }
    void DeleteAllRows();
    void AddRow();
    // Keeps the rows already there and adds or drops rows at the end.
    void setRowCount(int count);

    // The rectangle of a row position in viewport coordinates.
    QRect cellRect(int row) const;
    // The row at a viewport point, or -1.
    int rowAt(const QPoint &p) const;

    // The icon buttons of every row, as the owner draws them: a square of `size` pixels whose left
    // edge lies `fromRight` pixels left of the list's right edge, `top` pixels below the row's top.
    struct RowButton {
        int fromRight;
        int top;
        int size;
    };
    QList<RowButton> rowButtons;
    // What assistive tools read of a row (its name and its state line) and of a row's button.
    std::function<QString(int row)> rowName;
    std::function<QString(int row)> rowStatus;
    std::function<QString(int row, int button)> buttonName;
    // How far a row's download is, in percent; negative while that is not known.
    std::function<double(int row)> rowProgress;
    // The button of row ListIndex that the keys act on.
    int CurrentButton = 0;

    // A button's square in the row's own coordinates.
    QRect buttonRect(int button) const;
    // A click at the middle of the button of the row.
    void pressButton(int row, int button);
    // Keeps the row in view.
    void scrollToRow(int row);
    // Tells assistive tools of each row whose whole percent moved since it was last told.
    void tellProgress();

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
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    friend class AccessibleDownloadList;
    friend class AccessibleDownloadRow;
    void updateScrollRange();
    void setCurrent(int row, int button);
    // The interfaces of rows and their buttons that assistive tools hold, by row and button (-1
    // for the row itself); dropped with their rows.
    quint32 accessibleChild(int row, int button) const;
    void dropAccessibleChildren(int fromRow);
    mutable QHash<QPair<int, int>, quint32> accessibleChildren;
    QList<int> toldProgress; // by row, in whole percent; -1 not known
    int rows = 0;
};
