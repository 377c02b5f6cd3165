// The emulated FY-type analyzers on the simulated bus (tav8623 with FY records; gok3168, the kesh models,
// olp7364 and the VedEvar models with GOK records), written from their wire tables: 32-byte request records
// in, 64-byte reply records out, the attach-state, encoder and flash requests, and a flash image (header,
// factory table, power table and, on instruments with the IF switch, the IF-switch blocks, then its CRC-32)
// that memory reads serve and memory writes change. In VCO mode every point answers the capacitor code of a
// band model; otherwise the readings of the bench simulation's device under test through its error boxes and
// through the receiver tracking that the factory table it serves removes (the test receivers of the ports read
// 1 / Er, of the transmission receivers 1 / Et, of the table's terms at the point's frequency). The source puts
// out the power its point record asks for through the power table it serves: the table's power at the point's
// frequency less one attenuator step a level above the table's own (byte 24; Olp: byte 28), and on the Olp less
// its discrete attenuator when the RF block's flag (bit 2 of its byte 5) is set.
// A fault plan rule on data records with the drop action leaves a point unanswered.
#pragma once

#include <dud/devices/sim/signalmodel.h>
#include <dud/devices/simusb/simflashport.h>
#include <dud/devices/simusb/simmemoryimage.h>
#include <dud/devices/simusb/simusbfunction.h>

#include <array>
#include <atomic>
#include <complex>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace sdk {
struct DeviceSpec;
}

namespace dud::devices::simusb {

class SimFyAnalyzer : public SimUsbFunction
{
public:
    // One entry of the power table the instrument serves (frequency in Hz).
    struct PowerEntry
    {
        double frequency = 0;
        float power = 0;
        float refLevel = 0;
        std::uint8_t code = 0;
        float refAttStep = 0.5f;
    };
    // The factory terms of one frequency, those of the raw ratios the instrument's receivers read (test over the
    // source's reference). GOK: Er, Es, Ed of port 0 (index 0) and Et from port 0 to port 1 (et[0]); TAV: those
    // of ports 0 and 1 and Et to ports 2 and 3 from port 0 (et[0], et[1]) and from port 1 (et[2], et[3]).
    struct FactoryTerms
    {
        double frequency = 0;
        std::array<std::complex<double>, 2> er{1.0, 1.0}, es{}, ed{};
        std::array<std::complex<double>, 4> et{1.0, 1.0, 1.0, 1.0};
    };

    // Throws std::invalid_argument for a model the registry does not know or that is no FY-type model.
    static std::shared_ptr<SimFyAnalyzer> create(const char* model, std::uint32_t serial, int revision = 0);
    SimFyAnalyzer(const sdk::DeviceSpec& spec, std::uint32_t serial);

    const sdk::DeviceSpec& spec() const { return *m_spec; }
    bool fourPort() const { return m_fourPort; }
    bool olp() const { return m_olp; }
    // olp7364, and revision 2 of kesh7364, kesh4817, kesh3168, jom7364 and jom4817: four-block images.
    bool ifSwitch() const { return m_ifSwitch; }
    SimMemoryImage& memory() { return m_memory; }
    SimFlashPort& flash() { return m_flash; }

    // The image the instrument leaves the factory with: "U", the serial, format 1, the date text, then the
    // factory table, the power table and (with the IF switch) two IF-switch frequency records (1 MHz and
    // 8 GHz) whose frequency response of selectors 0, 1 and 2 is `ifSwitchGains` at the level -20 dB, and
    // one neutral level record at -20 dB, and the CRC-32 behind the image.
    void writeFactoryImage(std::uint32_t serial, const std::vector<PowerEntry>& power,
                           const std::vector<FactoryTerms>& terms,
                           const std::array<std::complex<double>, 3>& ifSwitchGains = {1.0, 1.0, 1.0});
    // The power table the instrument leaves the factory with, over the model's frequency and power ranges.
    std::vector<PowerEntry> defaultPowerTable() const;
    // The factory table the instrument leaves the factory with: the terms of its own error boxes (those of the
    // bench's simulation with its default settings) from its lowest to its highest frequency, a record every
    // 1 MHz (TAV: 2 MHz), so that the table describes its ratios between the records too.
    std::vector<FactoryTerms> shippedFactoryTerms() const;
    // The serial of the image's information block; none while the header is not valid.
    std::optional<std::uint32_t> imageSerial() const;

    // Any thread.
    void setTemperature(std::optional<float> celsius);
    void setSignalModel(std::shared_ptr<const sim::SignalModel> model);
    // A band (1-based, both sides) that never tunes: every code above 183.
    void setDeadBand(int band) { m_deadBand = band; }
    void setEncoderCounter(std::uint16_t value) { m_encoderCounter = value; }

    // What reached the instrument.
    int attachState() const { return m_attachState.load(); } // last attach-state index (0: none)
    int attachRequests() const { return m_attachRequests.load(); }
    bool started() const { return m_started.load(); }
    int mode() const { return m_mode.load(); }
    bool vcoMode() const { return m_vcoMode.load(); }
    // The calibration-mode requests as enable << 8 | pass, in order, while the function records.
    std::vector<int> calibrationModes() const;
    int vcoPoints() const { return m_vcoPoints.load(); }
    int dataRecords() const { return m_dataRecords.load(); }
    std::uint16_t settleCount() const { return m_settleCount.load(); }
    std::uint16_t ifCode() const { return m_ifCode.load(); }
    int modeByte() const { return m_modeByte.load(); }
    // The RF and LO frequencies of the last point record, as reconstructed from its settings.
    std::pair<double, double> lastFrequencies() const;
    // The IF index (bit 7 of byte 7, in the LO flags or the LO block) of the last point record of a point
    // index; none before one arrived.
    std::optional<int> pointIfIndex(std::uint32_t point) const;
    // The source level (dBm) of the last point record, from its codes through the served power table.
    double lastLevel() const;

    // The capacitor code of the band model at a frequency: one step per 4 MHz, 91 at the middle of the band's
    // range; above 183 where the band cannot tune.
    std::uint8_t capacitorCode(int band, double frequency) const;
    // The frequency of an FY synthesizer setting (10 bytes as in the point record) and of an Olp block.
    static double fySettingFrequency(std::span<const std::uint8_t> setting, bool quadReference);
    static double olpBlockFrequency(std::span<const std::uint8_t> block);

    // The Olp's discrete attenuator (the flag in its RF block), dB.
    static constexpr double kOlpDiscreteAttenuation = 40.0;

    static constexpr std::uint8_t kAttachState = 0x12;
    static constexpr std::uint8_t kEncoderRegister = 0x22;

protected:
    ControlAnswer control(const sdk::usb::ControlRequest& setup, std::span<const std::uint8_t> data,
                          std::span<std::uint8_t> reply) override;
    void receive(std::span<const std::uint8_t> bytes) override;
    // The temperature record when the instrument has a temperature and the host reads.
    void refill() override;

private:
    void handleRecord(std::span<const std::uint8_t> record);
    void answerPoint(std::span<const std::uint8_t> record);
    std::vector<std::uint8_t> reply(std::uint16_t head) const;
    double levelOf(double frequency, int levelStep, bool discreteAttenuator) const;

    const sdk::DeviceSpec* m_spec;
    bool m_fourPort;
    bool m_olp;
    bool m_ifSwitch;
    SimMemoryImage m_memory;
    std::array<SimMemoryImage, SimFlashPort::kBankCount> m_banks{SimMemoryImage(0), SimMemoryImage(0),
                                                                 SimMemoryImage(0), SimMemoryImage(0)};
    SimFlashPort m_flash;
    // Band ranges of the band model (Hz).
    std::vector<std::pair<double, double>> m_bands;

    mutable std::mutex m_mutex;
    std::optional<float> m_temperature;
    std::shared_ptr<const sim::SignalModel> m_model;
    std::vector<int> m_calibrationModes;
    std::pair<double, double> m_lastFrequencies{0, 0};
    std::map<std::uint32_t, int> m_pointIfIndices;
    double m_lastLevel = 0;

    std::atomic<int> m_deadBand{0};
    std::atomic<std::uint16_t> m_encoderCounter{0};
    std::atomic<int> m_attachState{0};
    std::atomic<int> m_attachRequests{0};
    std::atomic<bool> m_started{false};
    std::atomic<int> m_mode{-1};
    std::atomic<bool> m_vcoMode{false};
    std::atomic<int> m_vcoPass{0};
    std::atomic<int> m_vcoPoints{0};
    std::atomic<int> m_dataRecords{0};
    std::atomic<std::uint16_t> m_settleCount{0};
    std::atomic<std::uint16_t> m_ifCode{0};
    std::atomic<int> m_modeByte{-1};

    // Bus thread.
    std::vector<std::uint8_t> m_partial;
};

} // namespace dud::devices::simusb
