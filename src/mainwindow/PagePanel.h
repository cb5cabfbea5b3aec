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

signals:
    void Change();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QList<QWidget *> pages;
    int current = 0;
};
