// An amplifier unit on USB as the device layer offers it: the instrument SDK's unit object behind the
// layer's interface. Every call waits for the SDK's answer, at most `kAnswerTimeout`; a failure is also
// told to the watchers in words for the user.
#pragma once

#include <dud/devices/lnadevice.h>

#include <sdk/ilna.h>

#include <chrono>
#include <memory>
#include <system_error>

namespace dud::devices {

class UsbLnaDevice : public ILna
{
public:
    static constexpr std::chrono::seconds kAnswerTimeout{10};

    explicit UsbLnaDevice(std::unique_ptr<sdk::ILna> lna);
    ~UsbLnaDevice() override;

    std::unique_ptr<IWatcher> createWatcher() override;
    Result<void> connect() override;
    void disconnect() override;
    ConnectionState connectionState() const override;

    std::string modelName() const override;
    int serialNumber() const override;
    Result<std::vector<int>> gains() const override;
    Result<std::vector<double>> filterFrequencies() const override;
    Result<void> setGain(int gainDb) override;
    Result<void> setFilterForFrequency(double frequencyHz) override;
    Result<void> setExternalPower(bool on) override;
    Result<double> internalTemperature() const override;
    Result<double> externalTemperature() const override;

    // The layer's code for an error of the SDK's unit (its "lna" category, or the transport's).
    static ErrorCode errorCode(std::error_code error);

private:
    class Hub;
    class Relay;
    template <class Start> Result<void> completion(const char* what, Start start) const;
    template <class Start> Result<double> temperature(const char* what, Start start) const;
    void report(const char* what, const std::string& message) const;

    std::unique_ptr<sdk::ILna> m_lna;
    std::shared_ptr<Hub> m_hub;
    std::unique_ptr<Relay> m_relay;
};

} // namespace dud::devices
