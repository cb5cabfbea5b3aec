#pragma once
// The download history list: one row per purchased product with its format icon, name, support
// button and one button per file. A file's button fetches it again through the Download Manager
// while its download count is below the product's maximum and no download of it is pending.
#include <QAbstractScrollArea>
#include <QList>
#include <memory>

class HistoryRecord;

class HistoryList : public QAbstractScrollArea
{
    Q_OBJECT
public:
    using Record = std::shared_ptr<HistoryRecord>;

    explicit HistoryList(QWidget *parent = nullptr);

    static constexpr int RowHeight = 57;
    static constexpr int PartCount = 6; // parts beyond this have no button

    // Record i is drawn in row i; rows and records are added and removed together.
    QList<Record> historyList;
    // The row of the last click; -1 before any.
    int selectedRow = -1;

    void AddItem(Record record);
    // Empties the records and the rows.
    void RefreshList();
    // The record of selectedRow, or nullptr when there is none.
    Record getItemBySelectedRow() const;
    int RowCount() const { return int(historyList.size()); }

    // File n of the record may be fetched: its count is below the maximum and it is not pending.
    static bool partAvailable(const HistoryRecord &record, int n);
    // The part whose button area holds the cell point (x, y), or 0.
    static int partAt(int x, int y);
    // The support button's area at the list's width.
    bool supportHit(int x, int y) const;

    virtual bool Event_CellBackgroundPaint(QPainter &g, int row, int column);
    virtual bool Event_CellTextPaint(QPainter &g, int row, int column, int x, int y);
    virtual bool Event_CellClick(int row, int column, int x, int y);

signals:
    void CellClick(int row, int column, int x, int y);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void updateScrollBar();
    int cellWidth() const;
};
