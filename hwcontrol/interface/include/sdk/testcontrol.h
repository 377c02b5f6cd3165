// The service control that writes an analyzer's internal configuration documents to a directory.
#pragma once

#include <sdk/ivnacontrol.h>

#include <string>
#include <system_error>

namespace sdk {

class VnaUsbDevice;

class ITestControl : public IVnaControl
{
public:
    // Writes "/adclinearization.bson", "/powermodule.bson" and "/synthesizer.bson" below the directory,
    // each only when the device has the module; the first error ends the dump.
    virtual std::error_code dumpConfiguration(const std::string& directory) = 0;
};

class TestControlImpl : public ITestControl
{
public:
    explicit TestControlImpl(VnaUsbDevice* device) : m_device(device) {}
    bool isAvailable() const override { return m_device != nullptr; }
    // Each document goes through a temporary file and a rename, so a failed write leaves no partial file.
    std::error_code dumpConfiguration(const std::string& directory) override;
    void detachDevice() { m_device = nullptr; }

private:
    VnaUsbDevice* m_device;
};

} // namespace sdk
