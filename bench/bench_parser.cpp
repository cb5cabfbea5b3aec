// Product-list reply of 10,000 products: time to load it with QDomDocument alone, and time to parse it
// into records handed to a list (load included). The parse should add no more than the load itself.
#include "core/CoreEvents.h"
#include "core/Parser.h"
#include "core/ProductRecord.h"

#include <QCoreApplication>
#include <QDomDocument>
#include <QElapsedTimer>
#include <QList>
#include <QXmlStreamWriter>

#include <algorithm>
#include <cstdio>
#include <memory>

static QByteArray productReply(int count)
{
    QByteArray out;
    QXmlStreamWriter w(&out);
    w.setAutoFormatting(true);
    w.writeStartDocument();
    w.writeStartElement("zandrovex");
    w.writeStartElement("header");
    w.writeTextElement("status", "200");
    w.writeTextElement("message", "OK");
    w.writeEndElement();
    w.writeStartElement("data");
    for (int i = 1; i <= count; ++i) {
        w.writeStartElement("product");
        w.writeTextElement("id", QString::number(i));
        w.writeTextElement("name", QStringLiteral("Sample Pack Number %1 & Friends").arg(i));
        w.writeTextElement("company", QStringLiteral("Company %1").arg(i % 37));
        w.writeTextElement("category", i % 5 ? QStringLiteral("Drums,Loops") : QString("Bass"));
        if (i % 7)
            w.writeTextElement("format", "WAV,REX2,Apple Loops");
        else
            w.writeEmptyElement("format");
        w.writeTextElement("price_point", i % 2 ? "19.95" : "9.95");
        for (int d = 1; d <= 4; ++d) {
            if (d <= i % 5)
                w.writeTextElement(QStringLiteral("demo%1").arg(d), QStringLiteral("Pack_%1_Demo%2.wav").arg(i).arg(d));
            else
                w.writeEmptyElement(QStringLiteral("demo%1").arg(d));
        }
        w.writeTextElement("demodownload", QStringLiteral("Pack_%1_Demo.wav").arg(i));
        w.writeEndElement();
    }
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndDocument();
    return out;
}

static double ms(const QElapsedTimer &t) { return t.nsecsElapsed() / 1e6; }

static double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v.at(v.size() / 2);
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::max(1, atoi(argv[1])) : 10000;
    const int runs = 9;
    const QByteArray body = productReply(count);

    QList<std::shared_ptr<ProductRecord>> list;
    QObject::connect(&CoreEvents::instance(), &CoreEvents::productArrived, &app,
                     [&list](std::shared_ptr<ProductRecord> r) { list.append(std::move(r)); });

    // Each measured on its own, after a warm-up run, median of the runs.
    bool ok = true;
    QList<double> loads, parses;
    for (int i = 0; i <= runs; ++i) {
        QElapsedTimer t;
        t.start();
        {
            QDomDocument doc;
            ok = ok && bool(doc.setContent(body));
        }
        if (i > 0)
            loads << ms(t);
    }
    for (int i = 0; i <= runs; ++i) {
        list.clear(); // emptying the list is not part of the parse
        QElapsedTimer t;
        t.start();
        ok = ok && Parser::parseServerMessage(body, Parser::Products);
        if (i > 0)
            parses << ms(t);
    }
    const double load = median(loads), parse = median(parses);
    if (!ok || list.size() != count) {
        std::fprintf(stderr, "parse failed: %lld records\n", qlonglong(list.size()));
        return 1;
    }
    std::printf("products: %d, reply: %.1f KiB, median of %d runs\n", count, body.size() / 1024.0, runs);
    std::printf("QDomDocument load alone:            %8.1f ms\n", load);
    std::printf("parse into records + list (total):  %8.1f ms\n", parse);
    std::printf("added by the parse:                 %8.1f ms (%.2f x the load)\n", parse - load, (parse - load) / load);
    std::printf("total / load:                       %8.2f\n", parse / load);
    std::printf("%s\n", parse - load <= load ? "OK: the parse adds no more than the load" : "SLOW: the parse adds more than the load");
    return 0;
}
