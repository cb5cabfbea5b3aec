#include "devstore/DevStore.h"

#include <QCoreApplication>
#include <QCommandLineParser>
#include <QSaveFile>
#include <QSocketNotifier>
#include <cstdio>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Read end [0] is watched by the event loop and write end [1] is written by the signal handler;
// both stay -1 until pipe2 fills them.
int quitPipe[2] = {-1, -1};

// A signal handler may only make async-signal-safe calls: it wakes the loop, which quits.
void askToQuit(int)
{
    // write may change errno while the interrupted code is using it, so errno is saved and put
    // back. The result is ignored: on the non-blocking pipe a full pipe only refuses the byte, and
    // the bytes already waiting will wake the loop anyway.
    const int saved = errno;
    [[maybe_unused]] const ssize_t n = ::write(quitPipe[1], "q", 1);
    errno = saved;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({"port", "Port on 127.0.0.1 (0 picks one).", "port", "8787"});
    parser.addOption({"data", "Sample data file.", "file"});
    parser.addOption({"rate", "Limit file bodies to this many bytes a second (0: no limit).", "bytes", "0"});
    parser.addOption({"report-mode", "How the report address answers: accept, 500, cut or stall.", "mode", "accept"});
    parser.addOption({"instance", "Text that GET /devstore/instance answers, so that whoever started the store can tell it from another server.", "text"});
    parser.addOption({"port-file", "Once listening, write the port to this file (with --port 0: the one picked).", "file"});
    parser.addOption({"print-update-key", "Print the public key (base64) that the store's installers are signed with, and end."});
    parser.process(app);
    if (parser.isSet("print-update-key")) {
        std::printf("%s\n", qPrintable(DevStore::updatePublicKey()));
        return 0;
    }

    bool portIsNumber = false;
    // Text that is not a number leaves portIsNumber false; values above 65535 are refused here
    // because the quint16 cast below would wrap them.
    const uint port = parser.value("port").toUInt(&portIsNumber);
    if (!portIsNumber || port > 65535) {
        std::fprintf(stderr, "devstore: the port must be a number from 0 to 65535, not \"%s\"\n",
                     qPrintable(parser.value("port")));
        return 1;
    }
    DevStore store;
    store.setInstance(parser.value("instance"));
    if (!store.start(quint16(port), parser.value("data"))) {
        // Only a port failure gets exit code 3; every other start failure is reported as
        // unreadable data with code 1.
        if (store.startFailure() == DevStore::StartFailure::Port) {
            std::fprintf(stderr, "devstore: cannot listen on port %u (is another program using it?)\n", port);
            return 3; // told apart, so that a caller can pick another port
        }
        std::fprintf(stderr, "devstore: cannot read the sample data\n");
        return 1;
    }
    if (parser.isSet("port-file")) {
        // Whole or not at all: a reader never sees half a number.
        QSaveFile file(parser.value("port-file"));
        if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray::number(store.port()) + '\n') < 0
            || !file.commit()) {
            std::fprintf(stderr, "devstore: cannot write %s\n", qPrintable(parser.value("port-file")));
            return 1;
        }
    }
    // toLongLong yields 0 for text that is not a number, which the option's help describes as no
    // limit.
    store.setTransferRate(parser.value("rate").toLongLong());
    const QString reportMode = parser.value("report-mode");
    // Any text other than the three listed modes, misspellings included, falls back to Accept.
    store.setReportMode(reportMode == "500"     ? DevStore::ReportMode::Fail500
                        : reportMode == "cut"   ? DevStore::ReportMode::Cut
                        : reportMode == "stall" ? DevStore::ReportMode::Stall
                                                : DevStore::ReportMode::Accept);
    std::printf("devstore: serving %s (account \"demo\", password \"demo\"; codes SP-DEMO, PP-DEMO)\n",
                qPrintable(store.baseUrl()));
    // When stdout is a pipe it is fully buffered, so without the flush a parent waiting for this
    // line might not see it until much later.
    std::fflush(stdout);
    // O_NONBLOCK keeps the handler's write from ever blocking inside a signal; O_CLOEXEC keeps
    // both ends out of programs started by exec.
    if (::pipe2(quitPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        std::perror("devstore: pipe");
        return 1;
    }
    QSocketNotifier quitNotifier(quitPipe[0], QSocketNotifier::Read);
    QObject::connect(&quitNotifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
    // The handlers are installed only after the pipe and the notifier exist; a signal that arrives
    // earlier ends the process in the default way.
    std::signal(SIGTERM, askToQuit);
    std::signal(SIGINT, askToQuit);
    return app.exec();
}
