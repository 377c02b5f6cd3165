// The emulated analyzers of the reflectometer, VU371 and Vi4817 families on the simulated bus, written from
// their wire tables: 32-byte request and reply records (16-bit heads; 32-bit 0xFFFF00xx heads on the VU371),
// the reflectometers' switch-state and control-command requests and serial record, the VU371 host link with
// its keep-alives, the identity request and the temperature reports.
#pragma once

#include <dud/devices/simusb/simfiletarget.h>
#include <dud/devices/simusb/simflashport.h>
#include <dud/devices/simusb/simmemoryimage.h>
#include <dud/devices/simusb/simpotentiometers.h>
#include <dud/devices/simusb/simreflectbench.h>
#include <dud/devices/simusb/simreflectsource.h>
#include <dud/devices/simusb/simusbfunction.h>

#include <array>
#include <chrono>
#include <complex>
#include <atomic>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace sdk {
struct DeviceSpec;
}

namespace dud::devices::simusb {

class SimFamilyAnalyzer : public SimUsbFunction
{
public:
    enum class Kind
    {
        Reflectometer, // zek29, zek703, zuvi486d, zek625
        Wd73,          // zuvi2, zuvi73
        VU371,         // zuvi371
        Vi4817         // vi4817
    };

    // Throws std::invalid_argument for a model the registry does not know or that is of no such family.
    static std::shared_ptr<SimFamilyAnalyzer> create(const char* model, std::uint32_t serial,
                                                     int revision = 0);
    SimFamilyAnalyzer(const sdk::DeviceSpec& spec, std::uint32_t serial);

    const sdk::DeviceSpec& spec() const { return *m_spec; }
    Kind kind() const { return m_kind; }
    SimMemoryImage& memory() { return m_memory; }
    SimMemoryImage& bank(int number) { return m_banks[static_cast<std::size_t>(number & 3)]; }
    // The device side of the binary memory (reads, page writes with the model's write protection, bank reads).
    SimFlashPort& flash() { return m_flash; }
    // The file target: present on the VU371 and Vi4817, attachable to the others.
    SimFileTarget& fileTarget() { return m_fileTarget; }
    void setFileTargetPresent(bool present) { m_fileTargetPresent = present; }
    // The digital potentiometers (request 7): chip 0 on the VU371, chips 0 to 3 on the Vi4817, none elsewhere.
    SimPotentiometers& potentiometers() { return m_potentiometers; }
    bool hasFileTarget() const { return m_fileTargetPresent.load(); }

    // Any thread. The switch state: byte 0 is 1 while the switch is on; bytes 1 and 2 the two mode bytes
    // (the zek625 answers all three, the other reflectometers byte 0 only).
    void setSwitchState(std::array<std::uint8_t, 3> state);
    std::array<std::uint8_t, 3> switchState() const;
    // The temperature the instrument reports (none: it reports nothing). Reflectometers send a temperature
    // record unasked when the host reads and no other reply waits: at once for the first read after a request
    // record or a new temperature, otherwise at most once a second (kTemperatureReportPeriod), so that a host
    // reading in a loop is not answered at once every time. The VU371 answers its temperature query; the
    // Vi4817 answers control request 0x90.
    void setTemperature(std::optional<float> celsius);
    static constexpr std::chrono::milliseconds kTemperatureReportPeriod{1000};

    int keepAlives() const { return m_keepAlives.load(); }
    int controlCommands() const { return m_controlCommands.load(); }
    bool started() const { return m_started.load(); }
    bool linkOpen() const { return m_linkOpen.load(); }

    // The one-port measurement behind the port of the reflectometers and the zuvi371: the error box, and what
    // is connected (any thread). A point record is answered with its two readings (sent as the first
    // reading: the reflection receiver; the second: the reference receiver) at the point's stimulus, which
    // every model takes from the record itself: its frequency from the synthesizer words, its level from the
    // level codes (simreflectsource.h, simreflectsynthesis.h).
    SimReflectBench& bench() { return m_bench; }
    const SimReflectBench& bench() const { return m_bench; }
    // The stimulus of the last point measured (nothing before the first, or with fixed readings).
    std::optional<SimReflectSource::Stimulus> lastStimulus() const;
    // Any thread. Fixed readings for every point instead of the measurement.
    void setPointReadings(std::complex<float> reference, std::complex<float> reflection);
    // zuvi371: puts the factory correction files of its error box and source into the file target
    // (simvu371files.h): the terms over its range at 601 points, receiver coefficients 1, the power table.
    // The file target starts empty.
    void shipFactoryFiles();
    // The factory region the instrument ships with (the reflectometers), as written at creation.
    const std::optional<ReflectFactoryImage>& defaultFactoryImage() const { return m_defaultImage; }
    // Point records received since the instrument was created.
    int pointRecords() const { return m_pointRecords.load(); }
    // The VCO mode: on the VU371 by the calibration-mode record EE 00 FF FF (enable byte at 4); while on,
    // every point record is answered with the readback of both VCOs at the frequencies its unit blocks set
    // (block A: VCO 1, block B: VCO 2), from the VCO model of simvu371vco.h. On the zek703 and zuvi486d by
    // the selector record FA FF (byte 2); while on, every point record is answered with the readback of
    // the band it forces at the frequency it sets, from the band model of simh703vco.h.
    bool vcoMode() const { return m_vcoMode.load(); }
    // Any thread. The point whose VCO 1 readback reports status 1 (unlocked); a negative index: none.
    void setUnlockedVcoPoint(std::int64_t point) { m_unlockedVcoPoint = point; }

    // Reply records of this instrument.
    std::vector<std::uint8_t> markerReply(std::uint16_t tag) const;
    std::vector<std::uint8_t> temperatureReply(float celsius) const;

    static constexpr std::uint8_t kSwitchRequest = 0x12;
    static constexpr std::uint8_t kControlCommand = 0x0F;

protected:
    ControlAnswer control(const sdk::usb::ControlRequest& setup, std::span<const std::uint8_t> data,
                          std::span<std::uint8_t> reply) override;
    void receive(std::span<const std::uint8_t> bytes) override;
    void refill() override;
    // The file target takes a new session word at every plug.
    void plugged() override { m_fileTarget.newSession(); }

private:
    void handleRecord(std::span<const std::uint8_t> record);
    // The two readings (reflection, reference) of a point record.
    std::pair<std::complex<float>, std::complex<float>> pointReadings(std::span<const std::uint8_t> record);
    bool isH703Model() const;
    std::uint32_t head(std::span<const std::uint8_t> record) const;

    const sdk::DeviceSpec* m_spec;
    std::uint32_t m_serial;
    Kind m_kind;
    SimMemoryImage m_memory;
    std::array<SimMemoryImage, SimFlashPort::kBankCount> m_banks{SimMemoryImage(0x10000), SimMemoryImage(0x10000),
                                                                 SimMemoryImage(0x10000), SimMemoryImage(0x10000)};
    SimFlashPort m_flash;
    SimFileTarget m_fileTarget;
    std::atomic<bool> m_fileTargetPresent{false};
    SimPotentiometers m_potentiometers;

    mutable std::mutex m_mutex;
    std::array<std::uint8_t, 3> m_switch{1, 1, 1};
    std::optional<float> m_temperature;
    bool m_temperatureReported = false; // the current temperature went out since it was set

    std::atomic<int> m_keepAlives{0};
    std::atomic<int> m_controlCommands{0};
    std::atomic<bool> m_started{false};
    std::atomic<bool> m_linkOpen{false};

    // Bus thread.
    std::vector<std::uint8_t> m_partial;
    // When the last unasked temperature record went out; none since the last request record.
    std::optional<std::chrono::steady_clock::time_point> m_lastTemperatureReport;
    std::optional<std::pair<std::complex<float>, std::complex<float>>> m_fixedReadings;
    std::optional<SimReflectSource::Stimulus> m_lastStimulus;
    std::optional<SimReflectSource> m_source;
    SimReflectBench m_bench;
    std::optional<ReflectFactoryImage> m_defaultImage;
    std::atomic<int> m_pointRecords{0};
    std::atomic<bool> m_vcoMode{false};
    std::atomic<std::int64_t> m_unlockedVcoPoint{-1};
};

} // namespace dud::devices::simusb
