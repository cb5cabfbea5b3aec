/*
 * Stacks a fixed number of empty child pages over the panel's whole area and shows one at a time;
 * setValue switches pages and emits Change. One other page at a time can be shown disabled just
 * past the right edge, until endUnseen or setValue brings it back. syncPages and resizing keep
 * every page at the panel's size, except that off-edge page.
 */
#include "mainwindow/PagePanel.h"

#include <QResizeEvent>

PagePanel::PagePanel(int pageCount, QWidget *parent)
    : QWidget(parent)
{
    for (int i = 0; i < pageCount; ++i) {
        auto *p = new QWidget(this);
        p->setObjectName(QStringLiteral("page%1").arg(i));
        p->setGeometry(rect());
        p->setVisible(i == 0);
        pages.append(p);
    }
}

void PagePanel::setValue(int value)
{
    if (value < 0 || value >= pages.size() || value == current)
        return;
    // The off-edge page is already shown, so it only needs its input back; the geometry set below
    // pulls it onto the panel.
    if (unseen == pages[value]) {
        unseen = nullptr;
        pages[value]->setEnabled(true);
    }
    pages[current]->hide();
    current = value;
    pages[current]->setGeometry(rect());
    pages[current]->show();
    emit Change();
}

void PagePanel::syncPages()
{
    for (QWidget *p : pages)
        p->setGeometry(p == unseen ? unseenGeometry() : rect());
}

void PagePanel::showUnseen(int index)
{
    QWidget *p = page(index);
    // Only one off-edge page at a time: a second call while one is out does nothing.
    if (!p || index == current || unseen)
        return;
    unseen = p;
    p->setEnabled(false);
    p->setGeometry(unseenGeometry());
    p->show();
}

void PagePanel::endUnseen()
{
    QWidget *p = unseen;
    if (!p)
        return;
    unseen = nullptr;
    p->hide();
    p->setGeometry(rect());
    p->setEnabled(true);
}

void PagePanel::resizeEvent(QResizeEvent *event)
{
    // Every page follows the panel, shown or not, so that its controls keep their places.
    syncPages();
    QWidget::resizeEvent(event);
}
