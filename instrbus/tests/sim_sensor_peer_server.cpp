// The simulated power sensor for the peer check: runs the check's sequence through our USB session,
// prints the answers and the loopback port as one JSON line, then serves the socket until stdin closes.
#include <sdk/visa/discovery.h>
#include <sdk/visa/ieee.h>
#include <sdk/visa/visasession.h>

#include <dud/devices/simusb/scpisocketserver.h>
#include <dud/devices/simusb/simpowersensor.h>
#include <dud/devices/simusb/simusbbus.h>
#include <dud/devices/simusb/simusbservice.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

using namespace dud::devices::simusb;

namespace {

// Escapes quotes and backslashes only, which the error reply 0,"No error" needs; control
// characters pass through unchanged, so the text must not contain them.
std::string jsonString(const std::string& text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

} // namespace

int main()
{
    SimUsbBus bus;
    auto sensor = std::make_shared<SimPowerSensor>();
    sensor->engine().setNoise(false);
    // The factory holds the bus by reference and is reset at the end of main, while the bus still
    // exists.
    sdk::visa::setUsbServiceFactory([&bus](asio::io_context& context) -> std::unique_ptr<sdk::usb::UsbService> {
        return std::make_unique<SimUsbService>(context, bus);
    });
    bus.plug(sensor);

    std::vector<std::string> answers;
    {
        // The session lives in this block only, so it is gone before the socket server starts on
        // the same engine.
        sdk::visa::VisaSession session;
        const auto found = sdk::visa::discoveryDescriptors("USB?*INSTR");
        if (!found || found->size() != 1 || !session.open(found->front())) {
            std::cerr << "The simulated sensor is not reachable over USB\n";
            return 1;
        }
        // A failed query still adds an entry, so each answer keeps its position in the list.
        const auto ask = [&](const char* query) {
            const auto reply = session.query(query, 5.0);
            answers.push_back(reply ? *reply : std::string("error ") + sdk::visa::errorText(reply.error()));
        };
        ask("*IDN?");
        session.write("FREQ 1000000000.000000");
        session.write("INIT");
        // Waits for the measurement to complete before FETC? reads it.
        ask("*OPC?");
        ask("FETC?");
        ask("SYST:SERR?");
    }

    ScpiSocketServer server(sensor->sharedEngine());
    std::string line = "{\"port\": " + std::to_string(server.port()) + ", \"usb\": [";
    for (std::size_t i = 0; i < answers.size(); ++i)
        line += (i ? ", " : "") + jsonString(answers[i]);
    // The flush matters: the process then blocks on stdin, and a reader on a pipe needs the port
    // first.
    std::cout << line << "]}" << std::endl;
    std::string ignored;
    while (std::getline(std::cin, ignored)) {
    }
    sdk::visa::resetUsbServiceFactory();
    return 0;
}
