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
    parser.addOption({"rate", "Limit file bodies to this many bytes a second (0: no limit).", "bytes", "0"});
    parser.addOption({"report-mode", "How the report address answers: accept, 500, cut or stall.", "mode", "accept"});
    parser.addOption({"print-update-key", "Print the public key (base64) that the store's installers are signed with, and end."});
    parser.process(app);
    if (parser.isSet("print-update-key")) {
        std::printf("%s\n", qPrintable(DevStore::updatePublicKey()));
        return 0;
    }

    DevStore store;
    if (!store.start(parser.value("port").toUShort(), parser.value("data"))) {
        std::fprintf(stderr, "devstore: cannot listen on port %s\n", qPrintable(parser.value("port")));
        return 1;
    }
    store.setTransferRate(parser.value("rate").toLongLong());
    const QString reportMode = parser.value("report-mode");
    store.setReportMode(reportMode == "500"     ? DevStore::ReportMode::Fail500
                        : reportMode == "cut"   ? DevStore::ReportMode::Cut
                        : reportMode == "stall" ? DevStore::ReportMode::Stall
                                                : DevStore::ReportMode::Accept);
    std::printf("devstore: serving %s (account \"demo\", password \"demo\"; codes SP-DEMO, PP-DEMO)\n",
                qPrintable(store.baseUrl()));
    std::fflush(stdout);
    std::signal(SIGTERM, [](int) { QCoreApplication::quit(); });
    std::signal(SIGINT, [](int) { QCoreApplication::quit(); });
    return app.exec();
}
