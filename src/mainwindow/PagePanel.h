#pragma once
// A panel of pages laid over each other: only the current page and its controls show.
#include <QList>
#include <QWidget>

class PagePanel : public QWidget
{
    Q_OBJECT
public:
    explicit PagePanel(int pageCount, QWidget *parent = nullptr);

    int Value() const { return current; }
    // Shows page value (numbered from 0); a value outside the pages changes nothing.
    void setValue(int value);
    int PanelCount() const { return pages.size(); }
    QWidget *page(int index) const { return pages.value(index); }
    // Gives every page the panel's size now (a hidden panel gets its resize event late).
    void syncPages();
    // Shows a page other than the current one where it cannot be seen: beyond the panel's edge,
    // taking no input. What its controls do on their first showing is then done before the page
    // is shown for real. Ends with endUnseen, or when the page becomes the current one.
    void showUnseen(int index);
    void endUnseen();
    bool isUnseen(int index) const { return unseen && unseen == page(index); }

signals:
    void Change();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QRect unseenGeometry() const { return rect().translated(width() + 1, 0); }

    QList<QWidget *> pages;
    int current = 0;
    QWidget *unseen = nullptr;
};
