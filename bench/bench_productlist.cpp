// Times the catalogue list at 1,000, 10,000 and 100,000 products: adding them all, one filter
// pass for a typed letter, and painting one screenful.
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
#include <cstdio>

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
    r->setValue("category", QStringLiteral("%1,%2").arg(kCategories[i % 8], kCategories[(i + 3) % 8]));
    r->setValue("format", QString::fromLatin1(kFormats[i % 7]));
    r->setValue("price_point", i % 2 ? "9.95" : "19.95");
    r->setValue("hasCat", "yes");
    r->setValue("hasFormat", "yes");
    r->setValue("demo1", "d.wav");
    return r;
}

double ms(qint64 ns) { return double(ns) / 1e6; }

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
    for (int n : {1000, 10000, 100000}) {
        QList<ProductList::Record> records;
        records.reserve(n);
        for (int i = 0; i < n; ++i)
            records.append(makeProduct(i));

        QWidget window;
        window.resize(400, 820);
        QLineEdit search(&window);
        CustomPopUp category(&window), format(&window);
        category.setListIndex(0);
        format.setListIndex(0);
        ProductList list(&window);
        list.setGeometry(0, 50, 369, 763);
        list.categoryPopUp = &category;
        list.formatPopUp = &format;
        list.searchField = &search;
        list.SearchFieldFocus = true;
        window.show();
        app.processEvents();

        QElapsedTimer t;
        t.start();
        for (const auto &r : std::as_const(records))
            list.addProduct(r);
        const qint64 add = t.nsecsElapsed();

        // The same products as the catalogue reply hands them over: in batches.
        list.ResetAll();
        t.restart();
        for (qsizetype at = 0; at < records.size(); at += 1024)
            list.addProducts(records.mid(at, 1024));
        const qint64 addBatches = t.nsecsElapsed();

        // One typed letter: the pass and its selection of the first row.
        search.blockSignals(true);
        search.setText("e");
        qint64 filter = -1;
        for (int run = 0; run < 3; ++run) {
            t.restart();
            list.RefreshList();
            const qint64 took = t.nsecsElapsed();
            if (filter < 0 || took < filter)
                filter = took;
        }

        // One screenful, unselected and with the selected row.
        QImage target(list.viewport()->size(), QImage::Format_RGB32);
        list.DeselctItem();
        app.processEvents();
        list.viewport()->render(&target); // lays out once
        t.restart();
        list.viewport()->render(&target);
        const qint64 paint = t.nsecsElapsed();
        list.SelectFirstProduct();
        t.restart();
        list.viewport()->render(&target);
        const qint64 paintSel = t.nsecsElapsed();

        std::printf("%10d %12.2f %14.2f %14.2f %14.2f %14.2f   (%d shown)\n", n, ms(add), ms(addBatches), ms(filter), ms(paint),
                    ms(paintSel), list.RowCount());
        std::fflush(stdout);
    }
    return 0;
}
