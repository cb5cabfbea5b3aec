#pragma once
// A pop-up menu drawn in the palette: a rounded box with the current text and a down triangle.
// A click pops up a menu of the rows; a pick sets Text and raises Change(). Tab reaches it; Space,
// Return or the down arrow pops the menu up beneath it, at the row it shows.
#include <QMenu>
#include <QPointer>
#include <QStringList>
#include <QWidget>


class CustomPopUp : public QWidget
{
    Q_OBJECT
public:
    explicit CustomPopUp(QWidget *parent = nullptr);

    // While ListIndex is -1 the menu is empty and no text is drawn. Writing a value >= 0 with at
    // least two rows shows that row as Text (a row past the end throws OutOfBoundsException).
    int ListIndex() const { return mListIndex; }
    void setListIndex(int v);

    // Stored only: no repaint, no Change.
    QString Text() const { return mText; }
    void setText(const QString &t) { mText = t; }

    // Rows are only stored; the next click shows them. A row "Separator" is a separator line.
    void AddRow(const QString &row);
    void AddSeparator();
    void DeleteAllRows();
    int RowCount() const { return int(itemList.size()); }
    QString rowAt(int i) const { return itemList.value(i); }

    // The menu currently popped up, if any (tests pick from it).
    QMenu *currentMenu() const { return mMenu; }

    // Pops the menu up beneath the control, as its keys do (assistive tools' press).
    void popUpBelow();

signals:
    void Change();

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    void focusInEvent(QFocusEvent *e) override;
    void focusOutEvent(QFocusEvent *e) override;
    void contextMenuEvent(QContextMenuEvent *e) override;

private:
    // Builds the menu anew and pops it up at pos; from the keyboard with the shown row active.
    void popUp(const QPoint &pos, bool fromKeyboard);
    QStringList itemList;
    int mListIndex = -1;
    QString mText;
    QPointer<QMenu> mMenu;
};
