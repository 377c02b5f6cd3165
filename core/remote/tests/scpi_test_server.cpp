// A small SCPI server for peer tests and benchmarks: the system commands over a stand-in host
// plus a few test commands. Prints the port it listens on (loopback, a free port unless one is
// given as the first argument) and runs until its standard input closes.
#include "fake_system_host.h"

#include <dud/automation/socket_server.h>
#include <dud/core/remote/handler.h>
#include <dud/core/remote/keyword_tables.h>
#include <dud/core/remote/reply_formats.h>
#include <dud/core/remote/system_commands.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

using namespace dud;
using automation::IScpiClient;
using automation::details::makeHandler;
using automation::details::Types;
using automation::details::WithClient;
using automation::details::WithoutClient;

// Sets up the system commands over a fake host and a few TEST and FORMat commands, then serves
// them on a socket from the Qt event loop. Handlers refer to host and value, so both are declared
// before the server and live until main returns. The port goes to standard output once listening
// has succeeded, which lets a parent process wait for that line before it connects. The loop ends
// at the end of standard input or after a time limit.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Velmorrow Instruments"));
    QCoreApplication::setApplicationVersion(QStringLiteral("2.1.1"));

    automation::ScpiCommands commands;
    test::FakeSystemHost host;
    host.analyzer = core::AnalyzerIdentity{QStringLiteral("Demo2"), QStringLiteral("0001"), 3};
    host.ifBandwidths = {10, 100, 1000};
    core::registerSystemCommands(&host, commands);

    double value = 0;
    commands.registerCommand(
        "TEST:VALue", makeHandler<WithoutClient, Types<>, Types<double>>([&value](double v) { value = v; }));
    commands.registerCommand("TEST:VALue?",
                             makeHandler<WithClient, Types<>, Types<>>(
                                 [&value](IScpiClient* client) { client->reply(core::formatReal(value)); }));
    // n values 0, 0.5, 1, ... in the client's data format.
    commands.registerCommand("TEST:DATA?",
                             makeHandler<WithClient, Types<>, Types<int>>([](IScpiClient* client, int n) {
                                 // Checked before the allocation, because a negative n would turn
                                 // into a huge size_t. The upper limit itself is still allowed:
                                 // 10,000,000 doubles take 80 MB.
                                 if (n < 0 || n > 10'000'000)
                                     throw automation::AutomationError(-222);
                                 std::vector<double> values(static_cast<std::size_t>(n));
                                 // Multiples of 0.5 in this range are exact in both double and
                                 // single precision, so a client can compare binary replies for
                                 // equality.
                                 for (int i = 0; i < n; ++i)
                                     values[static_cast<std::size_t>(i)] = 0.5 * i;
                                 core::sendRealData(client, values);
                             }));
    commands.registerCommand("FORMat[:DATA]", makeHandler<WithClient, Types<>, Types<automation::DataFormat>>(
                                                  [](IScpiClient* client, automation::DataFormat format) {
                                                      client->formatState().format = format;
                                                  }));
    commands.registerCommand("FORMat:BORDer", makeHandler<WithClient, Types<>, Types<automation::ByteOrder>>(
                                                  [](IScpiClient* client, automation::ByteOrder order) {
                                                      client->formatState().byteOrder = order;
                                                  }));

    // Set before the server is constructed, so the variable is in place whenever the server looks
    // it up.
    qputenv("DUD_SCPI_BIND_ADDRESS", "127.0.0.1");
    automation::SocketServer server(commands);
    // Text that is not a number converts to 0, the same request for a free port as no argument.
    const quint16 port = argc > 1 ? static_cast<quint16>(QByteArray(argv[1]).toUInt()) : 0;
    if (!server.listenAt(port)) {
        std::fprintf(stderr, "listen failed: %s\n", qPrintable(server.errorString()));
        return 1;
    }
    // Asks the server for the port, since the requested one may have been 0.
    std::printf("%u\n", static_cast<unsigned>(server.serverPort()));
    // Output to a pipe is buffered in full, so without the flush a waiting parent would not see
    // the port.
    std::fflush(stdout);

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    // Reading takes the bytes off the input, otherwise the notifier would fire again for the same
    // data. Zero means the end of the input, a negative result an error.
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&]() {
        char buffer[256];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0)
            app.quit();
    });
    // 600,000 ms are ten minutes.
    QTimer::singleShot(600'000, &app, &QCoreApplication::quit); // never outlive a stuck test
    return app.exec();
}
