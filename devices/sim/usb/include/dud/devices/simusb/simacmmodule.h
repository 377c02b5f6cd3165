// A simulated automatic calibration module on the simulated bus: its flash (identity block, factory
// characterization of every standard, thermocompensation tables, erased user slots) laid out by the
// bench's own writer, its switch matrix set by vendor request 5, page writes programmed after a busy
// period polled with request 6, and its temperature word.
#pragma once

#include <dud/devices/simusb/simusbfunction.h>

#include <atomic>
#include <complex>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace dud::devices::simusb {

class SimAcmModule : public SimUsbFunction
{
public:
    struct Model
    {
        std::uint16_t modelId = 0;
        int ports = 2;
        std::uint32_t thermocompensationAddress = 400000;
        std::uint32_t userBase = 0x100000;
        std::uint32_t userStride = 174762;
    };
    // Model id 0 (two ports) and model id 4 (four ports).
    static Model twoPortModel();
    static Model fourPortModel();

    static constexpr std::size_t kFlashSize = 4u << 20;
    static constexpr std::uint32_t kFactoryAddress = 128;
    static constexpr std::size_t kPage = 4096;
    static constexpr int kBusyPolls = 2;
    static constexpr int kThermoPoints = 51;

    explicit SimAcmModule(Model model = twoPortModel(), std::uint16_t productId = 0x000C,
                          std::string serial = "00001001");

    const Model& model() const { return m_model; }
    // The frequencies of the factory characterization: 201 points from 100 kHz to 1 GHz, 801 from 1 to 9 GHz.
    static std::vector<double> factoryFrequencies();
    // What the module presents in the standard stored in block `block` at a frequency (the factory data).
    std::complex<double> standard(int block, double frequency) const;
    // What the module presents now in that standard: the factory data, aged when the module is aged
    // (reflections times 0.99 exp(j 0.01), transmissions times 0.995), and with thermal drift on moved
    // by its thermocompensation slopes for the difference between its temperature and the 25 degrees of
    // its factory characterization, as a thermocompensated read of the standard predicts.
    std::complex<double> presented(int block, double frequency) const;
    // Bench options (any thread); each steers the cabled analyzer ports anew.
    void setAged(bool aged);
    bool aged() const { return m_aged.load(); }
    void setDrift(bool drift);
    bool drift() const { return m_drift.load(); }
    int blockCount() const { return m_model.ports == 2 ? 18 : 60; }
    // Where the module keeps each standard (its own allocation): none for a state, pair or direction it
    // does not store. Thru directions are positions within the pair (0 the first port, 1 the second).
    std::optional<int> reflectionBlock(int port, int state) const;
    std::optional<int> thruBlock(int portA, int portB, int receive, int source) const;
    std::optional<int> checkBlock(int receive, int source) const;
    // The thermocompensation slopes the tables hold: dB and degrees per degree Celsius.
    static constexpr double kMagnitudeSlope = -0.002;
    static constexpr double kPhaseSlope = 0.01;

    // Any thread.
    std::vector<std::uint8_t> flash(std::uint32_t address, std::size_t size) const;
    void setFlash(std::uint32_t address, std::span<const std::uint8_t> bytes);
    std::optional<int> switchCode() const;
    // The state each port 0 to ports - 1 is in by the current switch code (0 to 4 reflections, 5 thru,
    // 6 check); none where the code leaves a port undefined or before the first switch.
    std::vector<std::optional<int>> portStates() const;
    // Called on the bus thread after every switch, outside the module's lock.
    void setSwitchListener(std::function<void()> listener);
    void setTemperature(double celsius);
    double temperature() const { return m_temperature.load(); }
    // Hooks: the flash stays busy for ever; the next write has one byte changed when programmed.
    void setBusyForever(bool busy) { m_busyForever = busy; }
    void corruptNextWrite() { m_corruptNextWrite = true; }
    // The next page write that covers `address` has one byte changed when programmed, or is stalled.
    void corruptWriteAt(std::uint32_t address) { m_corruptAt = address; }
    void stallWritesAt(std::uint32_t address) { m_stallAt = address; }

    // The bench's own encodings, typed from the module's memory format.
    static std::uint32_t crc32(std::span<const std::uint8_t> bytes);
    static std::vector<std::uint8_t> pointBlock(const std::vector<std::complex<double>>& points);

protected:
    ControlAnswer control(const sdk::usb::ControlRequest& setup, std::span<const std::uint8_t> data,
                          std::span<std::uint8_t> reply) override;
    void receive(std::span<const std::uint8_t>) override {}

private:
    void writeImage(const std::string& serial);
    // Whether a block holds a transmission (a thru's or the check network's S21 or S12).
    bool isTransmission(int block) const;
    void steer() const;
    void putCrcBlock(std::uint32_t address, const std::vector<std::uint8_t>& bytes);

    Model m_model;
    std::atomic<double> m_temperature{25.0};
    std::atomic<bool> m_aged{false};
    std::atomic<bool> m_drift{false};
    std::atomic<bool> m_busyForever{false};
    std::atomic<bool> m_corruptNextWrite{false};
    static constexpr std::int64_t kNoAddress = -1;
    std::atomic<std::int64_t> m_corruptAt{kNoAddress};
    std::atomic<std::int64_t> m_stallAt{kNoAddress};
    mutable std::mutex m_mutex; // the flash, the switch code and the pending write
    std::vector<std::uint8_t> m_flash;
    std::optional<int> m_switchCode;
    std::optional<std::pair<std::uint32_t, std::vector<std::uint8_t>>> m_pendingWrite;
    int m_busyPolls = 0;
    std::function<void()> m_switchListener;
};

} // namespace dud::devices::simusb
