// The standard measurement of an analyzer with 1, 2, 4, ..., 16 ports: its settings, the sweep plan
// and request steps built from them when they change, the sweep over the analyzer's streams, and the
// readings stored per point and source port.
#pragma once

#include <sdk/factorycorrectioncontrol.h>
#include <sdk/ivnameasure.h>
#include <sdk/replyparser.h>
#include <sdk/standardtraces.h>
#include <sdk/standardvnameasureresult.h>
#include <sdk/stimulus.h>
#include <sdk/sweepplan.h>
#include <sdk/vnaproperties.h>

#include <asio/any_io_executor.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/steady_timer.hpp>

#include <array>
#include <atomic>
#include <complex>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <unordered_map>

namespace sdk {

class ITemperatureObserver;
class Streamer;

// What the last sweep was built from, with its plan, steps and request bytes.
struct SweepSetup
{
    std::uint16_t sourcePortMask = 0;
    std::unique_ptr<IStimulus> stimulus;
    std::optional<PortsMeasMap> measures;
    std::optional<Fom> fom;
    bool hasPowerOffsets = false;
    std::uint64_t appliedRevision = 0;
    std::optional<std::uint8_t> rfOutState;
    std::set<MeasurePath> paths;
    SweepPlan plan;
    std::optional<std::set<int>> pacedPorts;
    std::vector<SweepStep> steps;
    std::vector<std::uint8_t> requestBytes;
};

class StandardVnaMeasure : public IVnaMeasurePrivate,
                           public IStandardVnaMeasure,
                           public IStreamReplyParser::Observer,
                           public IFactoryCorrectionControl::IObserver
{
public:
    static constexpr const char* kType = "VNA.StandardMeasure";
    static constexpr int kMaxPorts = 16;

    // Port counts of the analyzers there are: 1, 2 and the even counts up to 16.
    static constexpr bool supportsPortCount(int portCount)
    {
        return portCount == 1 || (portCount >= 2 && portCount <= kMaxPorts && portCount % 2 == 0);
    }

    StandardVnaMeasure(int portCount, IVnaDevice* device, ITemperatureObserver* temperatureObserver,
                       asio::any_io_executor executor);
    ~StandardVnaMeasure() override;

    // IStandardVnaMeasure
    const char* type() const override { return kType; }
    void addObserver(IStandardVnaMeasure::Observer* observer) override;
    void removeObserver(IStandardVnaMeasure::Observer* observer) override;
    const IStandardVnaMeasureResult* result() const override { return m_currentResult.get(); }
    std::unique_ptr<IStimulus> stimulus() const override;
    void setStimulus(std::unique_ptr<IStimulus> stimulus) override;
    void setPowerCorrections(const std::map<int, PowerCorrectionForPort>& corrections) override;
    void setPowerCorrectionEnabled(int port, bool enabled) override;
    bool isPowerCorrectionEnabled(int port) const override;
    std::map<int, PowerCorrectionForPort> powerCorrections() const override;
    std::map<int, std::vector<PowerCorrectionPoint>> adaptedPowerCorrections() const override;
    std::optional<std::vector<PowerCorrectionPoint>> adaptedPowerCorrection(int port) const override;
    std::map<int, PowerCorrectionRangeStatus> powerCorrectionRangeStatuses() const override;
    PowerCorrectionRangeStatus powerCorrectionRangeStatus(int port) const override;
    void clearPowerCorrections() override;
    void removePowerCorrection(int port) override;
    PortsMeasMap supportedMeasures() const override;
    void setMeasures(const PortsMeasMap& measures) override;
    PortsMeasMap measures() const override;
    ITraces* traces() override { return m_traces.get(); }
    std::vector<corrections::TermsCorrection> factoryCorrections() const override;
    IVnaMeasurementControl* measurementControl(Key key) override;
    void setPacedPorts(const std::set<int>& ports) override;
    std::set<int> pacedPorts() const override;
    void continuePoint() override;
    std::string refusalReason() const override;

    // IVnaMeasurePrivate (the executor's thread)
    void setDevice(IVnaDevice* device) override;
    void deviceReady() override;
    asio::awaitable<std::error_code> sweep(IVnaIO* io) override;
    void stop() override;
    AbstractVnaMeasure* abstractMeasure() override { return static_cast<IStandardVnaMeasure*>(this); }
    std::optional<StreamingSweep> streamingSweep() const override;

    // Reply records
    void onChunkBegin(std::span<const std::uint8_t> chunk) override;
    void onTemperatures(const TemperatureReadings& readings) override;
    void onPointData(std::uint8_t port, std::uint8_t subIndex, std::uint32_t point,
                     const std::uint8_t* samples, const std::uint16_t* levels, std::uint32_t word1,
                     std::uint32_t word2) override;
    void onChunkEnd() override;

    // Factory corrections
    void correctionsAvailabilityChanged() override {}
    void correctionsReset() override;
    void correctionChanged(CorrectionFlag flag, bool on) override;

    // A raw reading widened and multiplied by the factors the enabled corrections switch on: the point's
    // IF-switch factor (mask bit 1, status bit 0) and the power module's band factor of the receiver (mask
    // bit 2, band codes 1 to 3).
    std::complex<double> correctReading(std::complex<float> reading, int receiver, std::uint32_t code,
                                        std::complex<double> pointFactor, std::uint8_t status) const;
    // The power module's factors of raw-phase processing (mask bit 2): on the FY models each reading's factor
    // for the point's band code (IF index), receiver number and frequency; on the others, at band code 1, the
    // test and the reference receiver factor.
    void applyRawPhaseFactors(std::span<std::complex<double>> reference, std::span<std::complex<double>> test,
                              std::uint32_t band, double frequency) const;

    // The applied setup (the executor's thread).
    const SweepSetup& setup() const { return m_setup; }
    // Records dropped because they did not fit the plan or the ports (any thread).
    std::uint64_t droppedRecords() const { return m_dropped.load(); }
    // Rebuilds what changed, as a sweep does before it streams; true when the steps were rebuilt. Throws when
    // the settings give no sweep: a port that a measured path runs through has no synthesizer settings, or a
    // request builder cannot write a point; the setup is then as after construction (all rebuilt next time).
    bool applySetup();

private:
    template <typename F> auto awaited(F&& f) const;
    void notify(void (IStandardVnaMeasure::Observer::*what)());
    void setResult(std::unique_ptr<StandardVnaMeasureResultBase> result);
    void refreshFactoryCorrections();
    void updatePowerCorrectionPoints();
    bool applyPowerCorrections(const std::map<int, PowerCorrectionForPort>& corrections);
    bool rebuildSetup();
    void setRefusal(std::string reason);
    asio::awaitable<std::error_code> runSteps();
    asio::awaitable<std::error_code> runPacedStep(const PacedStep& step);

    const int m_portCount;
    ProgressMap m_progressSnapshot;
    std::unique_ptr<StandardVnaMeasureResultBase> m_currentResult;
    IVnaDevice* m_device = nullptr;
    ITemperatureObserver* m_temperatureObserver;
    SweepSetup m_setup;
    std::unique_ptr<Streamer> m_streamer;
    std::vector<IStandardVnaMeasure::Observer*> m_observers;
    asio::any_io_executor m_executor;
    std::unique_ptr<StandardTraces> m_traces;
    std::optional<VnaProperties> m_properties;
    std::unique_ptr<IStimulus> m_stimulus;
    std::map<int, PowerCorrectionForPort> m_powerCorrections;
    std::vector<std::uint8_t> m_powerCorrectionEnabled;
    std::map<int, std::vector<PowerCorrectionPoint>> m_adaptedPowerCorrections;
    std::map<int, PowerCorrectionRangeStatus> m_powerCorrectionRangeStatuses;
    std::vector<std::vector<double>> m_powerOffsets;
    std::uint64_t m_powerCorrectionRevision = 0;
    PortsMeasMap m_measures;
    Fom m_fom;
    PowerModuleCorrections m_factoryCorrectionSet;
    // The readings of the four-port FY records of one point so far: the instrument sends one record a receiver
    // (0, then 1), each with the readings of its own places.
    struct ReceiverRecords
    {
        std::uint32_t point = 0;
        int port = -1;
        std::array<std::complex<float>, 8> readings{};
    };
    ReceiverRecords m_receiverRecords;
    asio::cancellation_signal* m_cancellation = nullptr;
    // When the sweep that streams now began streaming.
    std::chrono::steady_clock::time_point m_streamingSince;
    std::unordered_map<Key, std::unique_ptr<IVnaMeasurementControl>> m_measurementControls;
    std::set<int> m_pacedPorts;
    asio::steady_timer m_continueTimer;
    bool m_continueSignalled = false;
    bool m_stopRequested = false;
    // The last stimulus set was refused: sweeps fail until a usable one is set.
    bool m_stimulusRefused = false;
    // Why the last sweep was refused (empty when it was not); read on any thread.
    mutable std::mutex m_refusalMutex;
    std::string m_refusal;
    FactoryCorrectionControlImpl* m_correctionControl = nullptr;
    // Per chunk: the enabled-corrections bits of the device.
    std::uint16_t m_activeCorrections = 0;
    bool m_applyPointFactor = false;
    bool m_applyReceiverFactor = false;
    std::atomic<std::uint64_t> m_dropped{0};
};

// The standard measurement for a port count, or null for a count without one.
std::unique_ptr<IVnaMeasurePrivate> createStandardVnaMeasure(int portCount, IVnaDevice* device,
                                                             ITemperatureObserver* temperatureObserver,
                                                             asio::any_io_executor executor);

} // namespace sdk
