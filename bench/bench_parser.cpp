// Product-list reply of N products (default 10,000): the parse into records handed to a list
// against a plain streaming pass over the same bytes, both held to one core, in alternating order,
// medians of the rounds; and the same parse with every core (a big reply is read in runs).
//   bench_parser [products] [rounds]      exit 2 when the one-core parse exceeds its limit
#include "core/CoreEvents.h"
#include "core/Parser.h"
#include "core/ProductRecord.h"

#include <QCoreApplication>
#include <QXmlStreamReader>
#include <QElapsedTimer>
#include <QList>
#include <QXmlStreamWriter>

#include <algorithm>
#include <sched.h>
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

// The least any reader must do: every token of the same bytes, nothing kept.
static qint64 plainPass(const QByteArray &body)
{
    QXmlStreamReader xml(body);
    qint64 tokens = 0;
    while (!xml.atEnd()) {
        xml.readNext();
        ++tokens;
    }
    return xml.hasError() ? -1 : tokens;
}

// Holds this thread, and the threads it starts, to the first allowed core, or frees it again.
static void oneCore(bool one)
{
    static cpu_set_t all;
    static bool saved = false;
    if (!saved) {
        sched_getaffinity(0, sizeof all, &all);
        saved = true;
    }
    cpu_set_t set = all;
    if (one) {
        CPU_ZERO(&set);
        for (int c = 0; c < CPU_SETSIZE; ++c)
            if (CPU_ISSET(c, &all)) {
                CPU_SET(c, &set);
                break;
            }
    }
    sched_setaffinity(0, sizeof set, &set);
}

// Most the parse may take against the plain pass: building the records costs, reading twice does not fit.
constexpr double kLimit = 2.0;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::max(1, atoi(argv[1])) : 10000;
    const int runs = argc > 2 ? std::max(3, atoi(argv[2])) : 11;
    const QByteArray body = productReply(count);

    QList<std::shared_ptr<ProductRecord>> list;
    QObject::connect(&CoreEvents::instance(), &CoreEvents::productArrived, &app,
                     [&list](std::shared_ptr<ProductRecord> r) { list.append(std::move(r)); });

    // Rotating which goes first in each round, after one warm-up round; medians of the rounds.
    bool ok = true;
    QList<double> plains, parses, parsesAll;
    for (int i = 0; i <= runs; ++i) {
        double took[3] = {0, 0, 0}; // plain pass, parse on one core, parse on every core
        for (int k = 0; k < 3; ++k) {
            const int side = (i + k) % 3;
            oneCore(side != 2);
            list.clear(); // emptying the list is not part of the parse
            QElapsedTimer t;
            t.start();
            if (side == 0)
                ok = ok && plainPass(body) > 0;
            else
                ok = ok && Parser::parseServerMessage(body, Parser::Products) && list.size() == count;
            took[side] = ms(t);
        }
        if (i > 0) {
            plains << took[0];
            parses << took[1];
            parsesAll << took[2];
        }
    }
    oneCore(false);
    if (!ok) {
        std::fprintf(stderr, "parse failed: %lld records\n", qlonglong(list.size()));
        return 1;
    }
    const double plain = median(plains), parse = median(parses), parseAll = median(parsesAll);
    std::printf("products: %d, reply: %.1f KiB, median of %d rotating rounds\n", count, body.size() / 1024.0, runs);
    std::printf("plain streaming pass (QXmlStreamReader), one core: %8.1f ms\n", plain);
    std::printf("parse into records handed to a list, one core:     %8.1f ms\n", parse);
    std::printf("the same parse, every core:                        %8.1f ms\n", parseAll);
    std::printf("one-core parse / plain pass:                       %8.2f (limit %.2f)\n", parse / plain, kLimit);
    const bool pass = parse <= kLimit * plain;
    std::printf("%s\n", pass ? "OK" : "SLOW: the parse costs more than the limit allows");
    return pass ? 0 : 2;
}
