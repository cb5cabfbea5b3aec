/*
 * Draws and handles the download history rows, each record in historyList painted as one row of
 * RowHeight pixels. paintEvent finds the rows in view from the scroll position and calls the
 * background and content painters for each, with the painter moved to the row's top.
 * mousePressEvent turns a click into a row and a point in that row and hands them to
 * Event_CellClick. A click there sets selectedRow and may open the record's support address. On a
 * part button it either queues that part with the Download Manager and marks it pending, or
 * reports the limit in the account window's status label. Adding or clearing records resets the
 * scroll range.
 */
#include "downloads/HistoryList.h"

#include <QDesktopServices>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QUrl>

#include "account/winAccount.h"
#include "controls/Pictures.h"
#include "core/AppColors.h"
#include "core/Helper.h"
#include "core/HistoryRecord.h"
#include "downloads/winDownloadManager.h"
#include "mainwindow/ProductList.h"
#include "platform/Bundle.h"

namespace {

// Counts read by the platform's text-to-number rule ("3.0" is 3); an empty or unreadable one is 0.
double number(const HistoryRecord &record, const QString &key)
{
    return Helper::leadingNumber(record.value(key));
}

// A support_url of "none", in any letter case, means the record has no support button: nothing is
// drawn there and clicks there open nothing.
bool isNone(const QString &supportUrl)
{
    return supportUrl.compare(QLatin1String("none"), Qt::CaseInsensitive) == 0;
}

struct Part
{
    int left; // picture's left edge; the picture's top is 30
    int clickLeft; // first x of the click area
};
// Each click area ends 94 px right of its picture's left edge; part 1's starts one pixel in.
constexpr Part parts[HistoryList::PartCount] = {{50, 51}, {148, 154}, {246, 252},
                                                 {344, 350}, {442, 448}, {540, 546}};
// Pictures sit at y 30; partAt takes clicks only for y from 31 to 45.
constexpr int PartTop = 30;

QPixmap partPicture(int n, bool available)
{
    // Part numbers outside 1 to 6 get an empty pixmap, which the painter skips.
    switch (n) {
    case 1: return available ? Pictures::download_part_1_normal() : Pictures::download_part_1_disabled();
    case 2: return available ? Pictures::download_part_2_normal() : Pictures::download_part_2_disabled();
    case 3: return available ? Pictures::download_part_3_normal() : Pictures::download_part_3_disabled();
    case 4: return available ? Pictures::download_part_4_normal() : Pictures::download_part_4_disabled();
    case 5: return available ? Pictures::download_part_5_normal() : Pictures::download_part_5_disabled();
    case 6: return available ? Pictures::download_part_6_normal() : Pictures::download_part_6_disabled();
    }
    return {};
}

} // namespace

HistoryList::HistoryList(QWidget *parent) : QAbstractScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // One wheel or arrow step scrolls a third of a row, 19 of its 57 pixels.
    verticalScrollBar()->setSingleStep(RowHeight / 3);
    viewport()->setAutoFillBackground(false);
}

void HistoryList::AddItem(Record record)
{
    // A null record is dropped, so every row has a record to draw and to click.
    if (!record)
        return;
    historyList.append(std::move(record));
    updateScrollBar();
    viewport()->update();
}

void HistoryList::RefreshList()
{
    // selectedRow is left as it was; getItemBySelectedRow then returns nullptr because the index
    // is out of range.
    historyList.clear();
    updateScrollBar();
    viewport()->update();
}

HistoryList::Record HistoryList::getItemBySelectedRow() const
{
    if (selectedRow < 0 || selectedRow >= historyList.size())
        return nullptr;
    return historyList.at(selectedRow);
}

bool HistoryList::partAvailable(const HistoryRecord &record, int n)
{
    const QString part = QString::number(n);
    // Counts are compared as numbers: with download2_count "3" and max_downloads "5", part 2 is
    // under the limit. An unreadable maximum reads as 0, so then no part is available.
    if (number(record, QStringLiteral("download") + part + QStringLiteral("_count"))
        >= number(record, QStringLiteral("max_downloads")))
        return false;
    // Beyond the count, progress<n> must read "n" in any case; a click sets it to "y".
    return record.value(QStringLiteral("progress") + part).compare(QLatin1String("n"), Qt::CaseInsensitive) == 0;
}

int HistoryList::partAt(int x, int y)
{
    if (!(PartTop < y && y < PartTop + 16))
        return 0;
    for (int i = 0; i < PartCount; ++i) {
        // Part 2, with left 148 and clickLeft 154, takes x from 154 to 242; points in the gaps
        // between areas return 0.
        if (parts[i].clickLeft - 1 < x && x < parts[i].left + 95)
            return i + 1;
    }
    return 0;
}

int HistoryList::cellWidth() const { return viewport()->width(); }

bool HistoryList::supportHit(int x, int y) const
{
    const int w = cellWidth();
    // At a width of 700 the area is x 596 to 684 and y 11 to 25, over the support picture drawn
    // from x 585.
    return w - 105 < x && x < w - 15 && 10 < y && y < 26;
}

bool HistoryList::Event_CellBackgroundPaint(QPainter &g, int row, int)
{
    // Rows alternate between the two list colours by even and odd index.
    g.fillRect(0, 0, cellWidth(), RowHeight,
               row % 2 == 0 ? AppColors::LISTBOX_ODD_COLOR : AppColors::LISTBOX_EVEN_COLOR);
    return true;
}

bool HistoryList::Event_CellTextPaint(QPainter &g, int row, int, int, int)
{
    if (row >= RowCount())
        return false;
    const HistoryRecord &record = *historyList.at(row);
    const int w = cellWidth();

    // The icon is read at each paint so a changed resource shows at once; it is small.
    QPixmap icon = Pictures::sharpest(Bundle::resourcePath(ProductList::FormatIconName(record.value(QStringLiteral("format")))));
    if (!icon.isNull())
        g.drawPixmap(QRect(0, 9, 38, 38), icon);

    if (!isNone(record.value(QStringLiteral("support_url")))) {
        const QPixmap support = Pictures::get_support();
        if (!support.isNull())
            g.drawPixmap(w - 115, 10, support);
    }

    QFont font = g.font();
    font.setPixelSize(12);
    g.setFont(font);
    g.setPen(row == selectedRow ? AppColors::LISTBOX_TEXTCOLOR : AppColors::LISTBOX_TEXTCOLOR_SELECTED);
    g.drawText(50, 20, record.value(QStringLiteral("name")));

    // countValue caps the drawn parts at PartCount, so parts beyond it get no button.
    const int amount = Helper::countValue(record.value(QStringLiteral("url_amount")), PartCount);
    for (int n = 1; n <= amount; ++n) {
        const QPixmap picture = partPicture(n, partAvailable(record, n));
        if (!picture.isNull())
            g.drawPixmap(parts[n - 1].left, PartTop, picture);
    }
    return false;
}

bool HistoryList::Event_CellClick(int row, int column, int x, int y)
{
    selectedRow = row;
    // value() gives a null Record for a row without one, and then only the CellClick signal goes
    // out.
    const Record clicked = historyList.value(row);
    if (clicked) {
        const QString support = clicked->value(QStringLiteral("support_url"));
        if (supportHit(x, y) && !isNone(support)) {
            // Only web addresses reach the browser: a store value must not open local files or programs.
            const QUrl url(support);
            if (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"))
                QDesktopServices::openUrl(url);
        }
        const int n = partAt(x, y);
        // The part must be among the record's url_amount parts, so a click where no button is
        // drawn does nothing.
        if (n > 0 && number(*clicked, QStringLiteral("url_amount")) >= n) {
            winAccount *account = winAccount::shared();
            if (partAvailable(*clicked, n)) {
                // selectedRow was just set to row, so this is the clicked record again.
                const Record record = getItemBySelectedRow();
                winDownloadManager::shared()->addDownload(record->value(QStringLiteral("product_id")),
                                                          QString::number(n));
                // Marked pending at once: partAvailable now fails for this part, so a second click
                // reports the limit instead of queuing another download.
                clicked->setValue(QStringLiteral("progress") + QString::number(n), QStringLiteral("y"));
                account->lbUpdateStatus->setText(QStringLiteral("Preparing Download..."));
            } else {
                account->lbUpdateStatus->setText(QStringLiteral("You have reached the maximum Downloads."));
            }
        }
    }
    // The signal goes out for every click on an existing row, whatever part of the cell it hit.
    emit CellClick(row, column, x, y);
    return false;
}

void HistoryList::updateScrollBar()
{
    const int total = RowCount() * RowHeight;
    verticalScrollBar()->setPageStep(viewport()->height());
    // With 10 rows (570 px) in a 400 px viewport the range is 0 to 170; when all rows fit it is 0
    // to 0.
    verticalScrollBar()->setRange(0, qMax(0, total - viewport()->height()));
}

void HistoryList::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    // A new viewport height changes the page step and the range, so both are set again.
    updateScrollBar();
}

void HistoryList::paintEvent(QPaintEvent *event)
{
    QPainter g(viewport());
    // The whole exposed area is cleared first, so space below the last row shows the base colour.
    g.fillRect(event->rect(), palette().base());
    const int offset = verticalScrollBar()->value();
    const int first = offset / RowHeight;
    // At scroll value 100 and height 200 this gives rows 1 to 5, capped at the last row; with no
    // rows last is -1 and nothing is drawn.
    const int last = qMin(RowCount() - 1, (offset + viewport()->height()) / RowHeight);
    for (int row = first; row <= last; ++row) {
        g.save();
        // Row 1 at scroll value 100 starts at y -43, partly above the viewport; the clip keeps
        // each row's painting inside its own 57 pixels.
        g.translate(0, row * RowHeight - offset);
        g.setClipRect(0, 0, cellWidth(), RowHeight);
        Event_CellBackgroundPaint(g, row, 0);
        Event_CellTextPaint(g, row, 0, 0, 0);
        g.restore();
    }
}

void HistoryList::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint p = event->position().toPoint();
    // In content coordinates, a click at viewport y 20 with scroll value 100 gives y 120, so row 2
    // and cell y 6.
    const int y = p.y() + verticalScrollBar()->value();
    const int row = y / RowHeight;
    if (row < 0 || row >= RowCount())
        return;
    Event_CellClick(row, 0, p.x(), y - row * RowHeight);
}

// The second of two quick clicks arrives as a double click; here it is a click of its own.
void HistoryList::mouseDoubleClickEvent(QMouseEvent *event)
{
    mousePressEvent(event);
}
