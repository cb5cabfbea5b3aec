// Times the catalogue list at 1,000, 10,000 and 100,000 products: adding them all one by one and
// in batches (as the catalogue reply hands them over), one filter pass for a typed letter, and
// painting one screenful; each the best of five runs, adding on a fresh list. One product in ten
// brings a category name of its own, so the category pop-up holds thousands of names.
//   exit 2 when a target is missed:
//     adding (either way) and filtering cost linear time: per product at 100,000 at most 4x the
//       cost at 10,000 (a quadratic step makes it 10x; caches alone up to about 2.5x);
//     a filter pass at 100,000 within 50 ms, the longest the window may stop answering;
//     a screenful painted within 16 ms (one frame) at every size.
#include "controls/CustomPopUp.h"
#include "core/AppColors.h"
#include "core/ProductRecord.h"
#include "mainwindow/ProductList.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

const char *const kCategories[] = {"Drums", "Loops", "Bass", "Synth", "Vocals", "FX", "Keys", "Guitar"};
const char *const kFormats[] = {"WAV", "REX2", "Kontakt", "Apple Loops", "WAV/AIFF", "EXS24", "Acid WAV"};
const char *const kWords[] = {"Deep", "Dark", "Vintage", "Modern", "Epic", "Lo-Fi", "Urban", "Cinematic"};

ProductList::Record makeProduct(int i)
{
    auto r = std::make_shared<ProductRecord>();
    r->setValue("id", QString::number(i));
    r->setValue("name", QStringLiteral("%1 %2 Pack %3").arg(kWords[i % 8], kCategories[(i / 8) % 8]).arg(i));
    r->setValue("company", QStringLiteral("Maker %1").arg(i % 50));
    r->setValue("category", QStringLiteral("%1,%2").arg(kCategories[i % 8], i % 10 ? QString::fromLatin1(kCategories[(i + 3) % 8])
                                                                             : QStringLiteral("Series %1").arg(i)));
    r->setValue("format", QString::fromLatin1(kFormats[i % 7]));
    r->setValue("price_point", i % 2 ? "9.95" : "19.95");
    r->setValue("hasCat", "yes");
    r->setValue("hasFormat", "yes");
    r->setValue("demo1", "d.wav");
    return r;
}

double ms(qint64 ns) { return double(ns) / 1e6; }

// The catalogue page's list with its search field and pop-ups, shown.
struct Page
{
    QWidget window;
    QLineEdit search{&window};
    CustomPopUp category{&window}, format{&window};
    ProductList list{&window};

    Page()
    {
        window.resize(400, 820);
        category.setListIndex(0);
        format.setListIndex(0);
        list.setGeometry(0, 50, 369, 763);
        list.categoryPopUp = &category;
        list.formatPopUp = &format;
        list.searchField = &search;
        list.SearchFieldFocus = true;
        window.show();
        QCoreApplication::processEvents();
    }
};

// The shortest of five runs of f, in nanoseconds: the least a busy machine lets through.
template<typename F>
qint64 best(F f)
{
    qint64 shortest = -1;
    for (int run = 0; run < 5; ++run) {
        const qint64 took = f();
        if (shortest < 0 || took < shortest)
            shortest = took;
    }
    return shortest;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    AppColors::init();
    // Format icons of a realistic size, so the paint includes their decoding.
    QTemporaryDir icons;
    for (const char *f : kFormats) {
        QImage img(64, 64, QImage::Format_ARGB32);
        img.fill(QColor(60, 115, 152));
        QPainter p(&img);
        p.setPen(Qt::white);
        p.drawText(img.rect(), Qt::AlignCenter, QString::fromLatin1(f));
        p.end();
        img.save(icons.filePath(ProductList::FormatIconName(QString::fromLatin1(f))));
    }
    qputenv("QUILLORA_RESOURCES", icons.path().toUtf8());
    std::printf("%10s %12s %14s %14s %14s %14s\n", "products", "add all ms", "in batches ms", "filter ms", "paint ms",
                "paint sel ms");
    struct Row
    {
        int n;
        qint64 add, addBatches, filter, paint, paintSel;
    };
    QList<Row> rows;
    bool complete = true;
    for (int n : {1000, 10000, 100000}) {
        QList<ProductList::Record> records;
        records.reserve(n);
        for (int i = 0; i < n; ++i)
            records.append(makeProduct(i));

        QElapsedTimer t;
        const qint64 add = best([&] {
            Page page;
            t.start();
            for (const auto &r : std::as_const(records))
                page.list.addProduct(r);
            return t.nsecsElapsed();
        });
        std::unique_ptr<Page> page;
        const qint64 addBatches = best([&] {
            page = std::make_unique<Page>();
            t.start();
            for (qsizetype at = 0; at < records.size(); at += 1024)
                page->list.addProducts(records.mid(at, 1024));
            return t.nsecsElapsed();
        });
        ProductList &list = page->list;
        complete = complete && list.RowCount() == n;

        // One typed letter: the pass and its selection of the first row.
        page->search.blockSignals(true);
        page->search.setText("e");
        const qint64 filter = best([&] {
            t.start();
            list.RefreshList();
            return t.nsecsElapsed();
        });
        const int shown = list.RowCount();
        complete = complete && shown > 0 && shown < n;

        // One screenful, unselected and with the selected row.
        QImage target(list.viewport()->size(), QImage::Format_RGB32);
        list.DeselctItem();
        app.processEvents();
        list.viewport()->render(&target); // lays out once
        const qint64 paint = best([&] {
            t.start();
            list.viewport()->render(&target);
            return t.nsecsElapsed();
        });
        list.SelectFirstProduct();
        const qint64 paintSel = best([&] {
            t.start();
            list.viewport()->render(&target);
            return t.nsecsElapsed();
        });

        std::printf("%10d %12.2f %14.2f %14.2f %14.2f %14.2f   (%d shown)\n", n, ms(add), ms(addBatches), ms(filter), ms(paint),
                    ms(paintSel), shown);
        std::fflush(stdout);
        rows.append({n, add, addBatches, filter, paint, paintSel});
    }
    if (!complete) {
        std::printf("FAILED: a list did not hold what was added, or the filter showed all or nothing\n");
        return 1;
    }

    QStringList missed;
    const Row &mid = rows.at(1), &big = rows.at(2);
    const auto growth = [&](const char *what, qint64 Row::*figure) {
        const double perMid = double(mid.*figure) / mid.n, perBig = double(big.*figure) / big.n;
        const double g = perBig / perMid;
        std::printf("per product at %d / at %d, %-11s %5.2fx (limit 4)\n", big.n, mid.n, what, g);
        if (g > 4)
            missed << QStringLiteral("%1 grows %2x per product").arg(QLatin1String(what)).arg(g, 0, 'f', 2);
    };
    growth("add all:", &Row::add);
    growth("in batches:", &Row::addBatches);
    growth("filter:", &Row::filter);
    if (ms(big.filter) > 50)
        missed << QStringLiteral("filter pass at %1: %2 ms > 50 ms").arg(big.n).arg(ms(big.filter), 0, 'f', 1);
    for (const Row &r : std::as_const(rows))
        if (ms(std::max(r.paint, r.paintSel)) > 16)
            missed << QStringLiteral("screenful at %1: %2 ms > 16 ms").arg(r.n).arg(ms(std::max(r.paint, r.paintSel)), 0, 'f', 1);
    std::printf("%s\n", missed.isEmpty() ? "targets met" : qPrintable(QStringLiteral("TARGET MISSED: ") + missed.join(QStringLiteral("; "))));
    return missed.isEmpty() ? 0 : 2;
}
