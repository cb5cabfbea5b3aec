#include "controls/FontWarmUp.h"

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QWidget>

#include <memory>

namespace FontWarmUp {

namespace {

// The letters catalogue texts and captions are made of.
const QString &sampleText()
{
    static const QString text = [] {
        QString s;
        for (char16_t c = 0x20; c < 0x7f; ++c)
            s += QChar(c);
        return s;
    }();
    return text;
}

void warmNext(QPointer<QWidget> page, std::shared_ptr<QList<QFont>> fonts)
{
    if (!page || fonts->isEmpty())
        return;
    // Drawn the way the window draws (the raster engine), so that the letters it caches are the
    // ones the page's first drawing finds.
    QImage scratch(8, 8, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&scratch);
    p.setFont(fonts->takeFirst());
    p.drawText(0, 6, sampleText());
    p.end();
    QTimer::singleShot(0, page, [page, fonts] { warmNext(page, fonts); });
}

} // namespace

void forPage(QWidget *page)
{
    if (!page)
        return;
    auto fonts = std::make_shared<QList<QFont>>();
    QSet<QString> seen;
    QList<QWidget *> widgets{page};
    widgets += page->findChildren<QWidget *>();
    for (QWidget *w : std::as_const(widgets)) {
        const QFont f = w->font();
        if (!seen.contains(f.key())) {
            seen.insert(f.key());
            fonts->append(f);
        }
    }
    QTimer::singleShot(0, page, [page = QPointer<QWidget>(page), fonts] { warmNext(page, fonts); });
}

} // namespace FontWarmUp
