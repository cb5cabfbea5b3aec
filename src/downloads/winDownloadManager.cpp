#include "downloads/winDownloadManager.h"

#include "controls/Pictures.h"
#include "core/AppColors.h"
#include "downloads/DownloadCURL.h"
#include "downloads/DownloadJobList.h"
#include "downloads/DownloadListBox.h"
#include "downloads/UrlGetter.h"
#include "downloads/WorkThread.h"
#include "platform/Dialogs.h"
#include "platform/FixedPalette.h"
#include "platform/Locks.h"
#include "platform/SpecialFolders.h"
#include "platform/revealFile.h"

#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QHostAddress>
#include <QToolTip>
#include <QPainter>
#include <QShortcut>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <functional>

namespace {

QPointer<winDownloadManager> openWindow;

// The icons' places, counted from the list's right edge, and their 16-pixel squares.
constexpr int kStartIcon = 78;
constexpr int kRemoveIcon = 57;
constexpr int kRevealIcon = 36;
constexpr int kIconTop = 24;
constexpr int kIconSize = 16;

// Names come from addresses and store replies and may hold line breaks or tabs, which would
// break or hide the row's text: each control character is shown as its visible sign.
QString visibleText(QString text)
{
    for (QChar &c : text) {
        const ushort u = c.unicode();
        if (u < 0x20)
            c = QChar(0x2400 + u); // the Control Pictures block: ␀ to ␟
        else if (u == 0x7f)
            c = QChar(0x2421);     // ␡
        else if (u >= 0x80 && u < 0xa0)
            c = QChar(0xfffd);
    }
    return text;
}

// A host name from its whole form down to its shortest, each form a character narrower: the start
// cut back before an ellipsis, the domain (its last two labels) kept whole, down to three
// characters of the start. With `further`, then the middle of what is left cut, from its longer
// side, down to three characters of the start and the last label whole: what a host of two labels
// or a long domain needs. An IPv6 address, its groups taken for labels, is cut only with `further`
// (the port after it goes last); an IPv4 address, or a name of one label, only whole.
QStringList hostForms(const QString &host, bool further)
{
    QStringList forms{host};
    const QHostAddress address(host);
    const bool v6 = address.protocol() == QAbstractSocket::IPv6Protocol;
    const QStringList labels = host.split(QLatin1Char(v6 ? ':' : '.'));
    if (labels.size() < 2 || (!address.isNull() && (!v6 || !further)))
        return forms;
    const auto form = [&](qsizetype start, qsizetype end) { return host.left(start) + QChar(0x2026) + host.right(end); };
    // What is kept of the host: its first `start` characters and its last `end`.
    const qsizetype lastLabel = labels.last().size();
    qsizetype end = qMin(qMax(host.size() / 2, lastLabel), host.size() - 1);
    qsizetype start = host.size() - end;
    if (labels.size() > 2) {
        end = labels.mid(labels.size() - 2).join(QLatin1Char(v6 ? ':' : '.')).size();
        const qsizetype before = host.size() - end; // ends in the dot before the domain
        const qsizetype shortest = qMin<qsizetype>(3, before - 1);
        for (start = before - 1; start >= shortest; --start)
            forms << form(start, end);
        start = shortest;
    }
    if (!further)
        return forms;
    const qsizetype startLeast = qMin<qsizetype>(3, start);
    const qsizetype endLeast = qMin(qMax<qsizetype>(3, lastLabel), end);
    while (start > startLeast || end > endLeast) {
        if (end > endLeast && (end > start || start <= startLeast))
            --end;
        else
            --start;
        forms << form(start, end);
    }
    return forms;
}

// text with the host at `at` cut in its middle as little as it takes to fit, and only then words
// dropped from the end; the verb before the host and the port after it (the two words that follow
// it) stay longest. The domain, or a host of two labels, is cut only where the host's shortest form
// with the port does not fit otherwise; then the host takes the room before any word after the
// port, so that both its ends stay in view. Empty when nothing fits.
QString cutAroundHost(const QString &text, int at, const QString &host, const std::function<bool(const QString &)> &fits)
{
    const QString before = text.left(at);
    const QString after = text.mid(at + host.size());
    // What sticks to the host (a quote, a full stop) goes with it.
    const int blank = int(after.indexOf(QLatin1Char(' ')));
    const QString attached = blank < 0 ? after : after.left(blank);
    const QStringList words = blank < 0 ? QStringList() : after.mid(blank).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const qsizetype port = qMin<qsizetype>(2, words.size());
    for (const bool further : {false, true}) {
        const QStringList forms = hostForms(host, further);
        for (qsizetype keep = further ? port : words.size(); keep >= (further ? 0 : port); --keep) {
            const QString tail = keep == words.size()
                                     ? after
                                     : attached + (keep > 0 ? QLatin1Char(' ') + words.first(keep).join(QLatin1Char(' ')) : QString())
                                           + QChar(0x2026);
            const auto shown = [&](qsizetype form) { return before + forms.at(form) + tail; };
            if (!fits(shown(forms.size() - 1)))
                continue;
            // The forms narrow as they go: the first that fits, found by halving.
            qsizetype lo = 0, hi = forms.size() - 1;
            while (lo < hi) {
                const qsizetype mid = (lo + hi) / 2;
                if (fits(shown(mid)))
                    hi = mid;
                else
                    lo = mid + 1;
            }
            return shown(lo);
        }
    }
    return {};
}

// How much of the file the job has, in percent, as its transfer last reported; negative while the
// whole length is not known.
double progressOf(const WorkThread &job)
{
    if (job.DownloadStatus == QLatin1String("Download done."))
        return 100.0;
    const DownloadCURL *d = job.d;
    if (!d || d->positions.isEmpty())
        return -1.0;
    qint64 total = d->contentRangeTotal();
    if (total < 0 && d->replyLength >= 0)
        total = d->replyLength + (d->replyStatus == 206 ? qMax<qint64>(0, d->replyRangeStart) : 0);
    if (total <= 0)
        return -1.0;
    return qBound(0.0, 100.0 * d->positions.last() / double(total), 100.0);
}

bool inIcon(int x, int y, int width, int fromRight)
{
    const int left = width - fromRight;
    return x > left && x < left + kIconSize && y > kIconTop && y < kIconTop + kIconSize;
}

} // namespace

winDownloadManager *winDownloadManager::shared()
{
    if (!openWindow) {
        openWindow = new winDownloadManager;
        openWindow->show();
    }
    return openWindow;
}

winDownloadManager *winDownloadManager::existing()
{
    return openWindow;
}

winDownloadManager::winDownloadManager(QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                          | Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Download Manager"));
    resize(390, 400);
    setMinimumSize(390, 200);
    setMaximumSize(32000, 32000);

    lbDownloads = new DownloadListBox(this);
    lbDownloads->setObjectName(QStringLiteral("lbDownloads"));
    QFont font = lbDownloads->font();
    font.setBold(false);
    font.setItalic(false);
    lbDownloads->setFont(font);
    // One pixel beyond each edge, so that the border lies just outside the content.
    Locks::place(lbDownloads, -1, -1, 392, 402, Locks::Left | Locks::Top | Locks::Right | Locks::Bottom);
    connect(lbDownloads, &DownloadListBox::CellBackgroundPaint, this,
            &winDownloadManager::lbDownloads_CellBackgroundPaint);
    connect(lbDownloads, &DownloadListBox::CellTextPaint, this, &winDownloadManager::lbDownloads_CellTextPaint);
    connect(lbDownloads, &DownloadListBox::CellClick, this, &winDownloadManager::lbDownloads_CellClick);
    lbDownloads->viewport()->installEventFilter(this);
    // The row's icons as the keyboard and assistive tools reach them, left to right.
    lbDownloads->rowButtons = {{kStartIcon, kIconTop, kIconSize}, {kRemoveIcon, kIconTop, kIconSize},
                               {kRevealIcon, kIconTop, kIconSize}};
    lbDownloads->rowName = [this](int row) {
        const QList<WorkThread *> &jobs = downloadList();
        return row >= 0 && row < jobs.size() ? visibleText(jobs.at(row)->title) : QString();
    };
    lbDownloads->rowStatus = [this](int row) {
        const QList<WorkThread *> &jobs = downloadList();
        return row >= 0 && row < jobs.size() ? visibleText(jobs.at(row)->DownloadStatus) : QString();
    };
    lbDownloads->rowProgress = [this](int row) {
        const QList<WorkThread *> &jobs = downloadList();
        return row >= 0 && row < jobs.size() ? progressOf(*jobs.at(row)) : -1.0;
    };
    lbDownloads->buttonName = [this](int row, int button) {
        const QList<WorkThread *> &jobs = downloadList();
        if (row < 0 || row >= jobs.size())
            return QString();
        switch (button) {
        case 0: return jobs.at(row)->isActive() ? QStringLiteral("Pause") : QStringLiteral("Resume");
        case 1: return QStringLiteral("Remove");
        default: return QStringLiteral("Show in Folder");
        }
    };

    new QShortcut(QKeySequence(Qt::Key_Escape), this, this, &QWidget::close);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(500);
    connect(Timer1, &QTimer::timeout, this, &winDownloadManager::Timer1_Action);
    Timer1->start();
}

winDownloadManager::~winDownloadManager() = default;

const QList<WorkThread *> &winDownloadManager::downloadList() const
{
    return DownloadJobList::instance().downloadList();
}

bool winDownloadManager::DownloadInProgress() const
{
    return DownloadJobList::instance().DownloadInProgress();
}

void winDownloadManager::CancelAllDownloads()
{
    DownloadJobList::instance().CancelAllDownloads();
}

void winDownloadManager::RefreshList()
{
    // The rows carry no text; each is drawn from its job, so keeping the row count in step and
    // repainting is the whole rebuild (and keeps the scroll position).
    lbDownloads->setRowCount(int(downloadList().size()));
    lbDownloads->tellProgress();
    lbDownloads->viewport()->update();
}

void winDownloadManager::Timer1_Action()
{
    RefreshList();
}

void winDownloadManager::addDownload(const QString &productID, const QString &fileNumber)
{
    auto *getter = new UrlGetter(&DownloadJobList::instance());
    getter->request(productID, fileNumber);
}

void winDownloadManager::startJob(WorkThread *job)
{
    DownloadJobList::instance().append(job);
    downloadList().last()->Run();
}

WorkThread *winDownloadManager::DownloadDemo(const QString &demoFile)
{
    auto *job = new WorkThread;
    job->u = AppColors::HTTP_DOWNLOAD_LINK + demoFile;
    job->fileID = demoFile;
    job->title = demoFile;
    job->productID = QStringLiteral("-1");
    startJob(job);
    return job;
}

void winDownloadManager::lbDownloads_CellBackgroundPaint(QPainter *g, int row, const QRect &cell)
{
    g->fillRect(cell, row % 2 == 0 ? AppColors::LISTBOX_ODD_COLOR : AppColors::LISTBOX_EVEN_COLOR);
}

void winDownloadManager::lbDownloads_CellTextPaint(QPainter *g, int row, int, int)
{
    const QList<WorkThread *> &jobs = downloadList();
    if (row < 0 || row >= jobs.size())
        return;
    const WorkThread *job = jobs.at(row);
    const int w = lbDownloads->width();

    QFont font = lbDownloads->font();
    font.setPixelSize(12);
    g->setFont(font);
    g->setPen(AppColors::LISTBOX_TEXTCOLOR);
    g->drawText(15, 20, visibleText(job->title));

    font.setPixelSize(11);
    g->setFont(font);
    // The status's grey made dark enough to read on the row's band.
    g->setPen(FixedPalette::readableOn(AppColors::LISTBOX_TEXTCOLOR2,
                                       row % 2 == 0 ? AppColors::LISTBOX_ODD_COLOR : AppColors::LISTBOX_EVEN_COLOR));
    g->drawText(15, 35, statusLine(*job, QFontMetrics(font), w - kStartIcon - 4 - 15));

    g->drawPixmap(w - kStartIcon, kIconTop,
                  job->isActive() ? Pictures::PauseButton_hover() : Pictures::StartButton_Hover());
    g->drawPixmap(w - kRemoveIcon, kIconTop, Pictures::CloseButton_Hover());
    g->drawPixmap(w - kRevealIcon, kIconTop, Pictures::ShowButton_Hover());
}

QString winDownloadManager::statusLine(const WorkThread &job, const QFontMetrics &metrics, int width)
{
    // The status ends before the row's icons; the whole text is the tooltip. Too wide, it keeps its
    // beginning, which says what happened: our "Download failed: " gives way first (the transfer
    // library's sentence says that too), then the middle of the server's host name, then a file
    // name in the middle, then words at the end.
    QString text = visibleText(job.DownloadStatus);
    const std::function<bool(const QString &)> fits = [&](const QString &t) { return metrics.horizontalAdvance(t) <= width; };
    if (fits(text))
        return text;
    const int colon = text.indexOf(QLatin1String(": "));
    if (colon > 0 && colon + 2 < text.size())
        text = text.mid(colon + 2);
    if (fits(text))
        return text;
    // The host the text names: the one the transfer tried last (a redirect may have led away from
    // the job's own), else the job's.
    for (const QString &address : {job.d ? job.d->effectiveUrl() : QString(), job.u}) {
        const QString host = visibleText(QUrl(address).host());
        const int at = host.isEmpty() ? -1 : int(text.indexOf(host, 0, Qt::CaseInsensitive));
        if (at < 0)
            continue;
        const QString shown = cutAroundHost(text, at, text.mid(at, host.size()), fits);
        if (!shown.isEmpty())
            return shown;
        break;
    }
    for (const QString &name : {visibleText(job.DiskFileName), visibleText(job.title)}) {
        const int at = name.isEmpty() ? -1 : text.indexOf(name);
        if (at < 0)
            continue;
        const int ellipsis = metrics.horizontalAdvance(QChar(0x2026));
        // Widths of parts do not add up exactly; the name gives a little more where needed.
        QString shorter;
        for (int room = width - metrics.horizontalAdvance(QString(text).remove(at, name.size()));; room -= 2) {
            shorter = QString(text).replace(at, name.size(), metrics.elidedText(name, Qt::ElideMiddle, qMax(room, ellipsis)));
            if (fits(shorter) || room <= ellipsis)
                break;
        }
        text = shorter;
        break;
    }
    if (fits(text))
        return text;
    QStringList words = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    while (words.size() > 1) {
        words.removeLast();
        const QString shown = words.join(QLatin1Char(' ')) + QChar(0x2026);
        if (fits(shown))
            return shown;
    }
    return metrics.elidedText(text, Qt::ElideRight, width);
}

bool winDownloadManager::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == lbDownloads->viewport() && event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        const int row = lbDownloads->rowAt(help->pos());
        const QList<WorkThread *> &jobs = downloadList();
        if (row >= 0 && row < jobs.size())
            QToolTip::showText(help->globalPos(),
                               visibleText(jobs.at(row)->title) + QLatin1Char('\n') + visibleText(jobs.at(row)->DownloadStatus),
                               lbDownloads->viewport());
        else
            QToolTip::hideText();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void winDownloadManager::lbDownloads_CellClick(int row, int x, int y)
{
    const QList<WorkThread *> &jobs = downloadList();
    if (row < 0 || row >= jobs.size())
        return;
    WorkThread *job = jobs.at(row);
    const int w = lbDownloads->width();

    if (inIcon(x, y, w, kStartIcon)) {
        if (job->isActive())
            job->Cancel();
        else
            job->Restart();
        lbDownloads->viewport()->update();
    } else if (inIcon(x, y, w, kRevealIcon)) {
        // The job's own folder: the Downloads folder may have moved since the file was saved.
        const QString folder = job->folder().isEmpty() ? SpecialFolders::downloads() : job->folder();
        const QString path = QDir(folder).filePath(job->DiskFileName);
        if (job->DiskFileName.isEmpty() || !QFileInfo::exists(path)) {
            Dialogs::MsgBox(QStringLiteral("Cant Open the File"));
        } else {
            revealFile(path, [](bool shown) {
                if (!shown)
                    Dialogs::MsgBox(QStringLiteral("Cant Open the File"));
            });
        }
    } else if (inIcon(x, y, w, kRemoveIcon)) {
        DownloadJobList::instance().remove(job);
        RefreshList();
    }
}
