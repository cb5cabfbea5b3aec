#include "devstore/DevStore.h"

#include <QCoreApplication>
#include <QCommandLineParser>
#include <cstdio>
#include <csignal>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({"port", "Port on 127.0.0.1 (0 picks one).", "port", "8787"});
    parser.addOption({"data", "Sample data file.", "file"});
    parser.process(app);

    DevStore store;
    if (!store.start(parser.value("port").toUShort(), parser.value("data"))) {
        std::fprintf(stderr, "devstore: cannot listen on port %s\n", qPrintable(parser.value("port")));
        return 1;
    }
    std::printf("devstore: serving %s\n", qPrintable(store.baseUrl()));
    std::fflush(stdout);
    std::signal(SIGTERM, [](int) { QCoreApplication::quit(); });
    std::signal(SIGINT, [](int) { QCoreApplication::quit(); });
    return app.exec();
}
