// Finding instruments: the USB test-and-measurement interfaces on the bus, as resource descriptors.
#pragma once
#include <sdk/visa/errorcode.h>

#include <asio/io_context.hpp>

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace sdk::usb {
class UsbService;
}

namespace sdk::visa {

// The descriptors of the reachable instruments that match the pattern (e.g. "USB?*INSTR"), in bus order.
std::expected<std::vector<std::string>, ErrorCode> discoveryDescriptors(std::string pattern);

// Where USB instruments are looked for: the factory makes the USB service on Instrbus's own I/O thread.
// The default is the system's USB (libusb); tests hand in a simulated bus. Sessions opened before keep
// the service they were opened on.
using UsbServiceFactory = std::function<std::unique_ptr<sdk::usb::UsbService>(asio::io_context&)>;
void setUsbServiceFactory(UsbServiceFactory factory);
// Back to the system's USB.
void resetUsbServiceFactory();

} // namespace sdk::visa
