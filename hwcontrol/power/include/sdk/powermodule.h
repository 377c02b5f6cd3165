// The multiport power module of the Ravuvi, Pelvar and ZE3146 analyzers: the factory power calibration of an
// instrument with N test ports, read from its binary memory or from the configuration document, and what it
// answers per sweep point: the {power step, DAC code} of a port's power, the register words of both, the
// factory one-port terms, the receiver scales and sensitivities and the IF-switch coefficients.
#pragma once

#include <sdk/devicetraits.h>
#include <sdk/ipowermodule.h>
#include <sdk/twopointdaccurve.h>

#include <array>
#include <expected>

namespace sdk {

struct DeviceSpec;

// The calibration of one port.
struct PowerModulePortData
{
    // A record for (numDAC, numSteps): empty step rows and empty P1, P2, P3 rows, flags false.
    static PowerModulePortData make(int numDAC, int numSteps);

    bool powerValid = false;
    std::uint16_t powerCalTemper = 0;
    std::uint16_t termCalTemper = 0;
    bool termValid = false;
    std::vector<std::vector<double>> stepPower;
    std::vector<std::vector<double>> P1;
    std::vector<std::vector<double>> P2;
    std::vector<std::vector<double>> P3;
    std::int32_t x01 = 0;
    std::int32_t x02 = 0;
    std::int32_t x1 = 0;
    std::int32_t x2 = 0;
    std::vector<std::complex<double>> er;
    std::vector<std::complex<double>> ed;
    std::vector<std::complex<double>> es;
    std::vector<std::complex<double>> et;
    bool corRValid = false;
    std::vector<double> corR;
    std::vector<std::complex<double>> rSens;
    std::vector<std::complex<double>> tSens;

    friend bool operator==(const PowerModulePortData&, const PowerModulePortData&) = default;
};

// Every member the configuration document carries, by the document's names; N sizes the IF-switch table.
template <int N> struct PowerModuleConfiguration
{
    static constexpr int kIfswCount = 12 * N;

    std::vector<double> powerFreqPlan;
    std::vector<double> termFreqPlan;
    std::vector<std::int32_t> DACSteps;
    std::vector<PowerModulePortData> ports;
    std::optional<std::int32_t> freqAdjust;
    std::int32_t numSteps = 0;
    std::int32_t numDAC = 0;
    std::int32_t DACRef = 0;
    double maxFrequency = 0.0;
    double maxPower = 0.0;
    std::int32_t algorithmVersion = 0;
    std::uint16_t powerFreqPlanVer = 0;
    std::uint16_t termFreqPlanVer = 0;
    std::uint16_t termVersion = 0;
    std::uint16_t dynCorrCalTemper = 0;
    std::uint16_t ifswCalTemper = 0;
    std::array<double, 2> slope1V{32767.0, 32767.0};
    std::array<double, 2> slope10V{3276.7, 3276.7};
    std::array<double, 2> zero1V{0.0, 0.0};
    std::array<double, 2> zero10V{0.0, 0.0};
    bool validVolt = false;
    std::array<std::vector<double>, 7> loP;
    std::vector<double> loPFreqPlan;
    std::int32_t loPVersion = 0;
    std::uint32_t termTableEnd = 0;
    bool validDynCorr = false;
    bool validIfswCorr = false;
    // [block][row][column], block-major: index = block * 6N + row * 2N + column.
    std::array<std::complex<double>, kIfswCount> ifswCoeff = filledIfsw();

    static std::array<std::complex<double>, kIfswCount> filledIfsw()
    {
        std::array<std::complex<double>, kIfswCount> table;
        table.fill({1.0, 0.0});
        return table;
    }

    friend bool operator==(const PowerModuleConfiguration&, const PowerModuleConfiguration&) = default;
};

// Where a frequency lies in an ascending plan of at least two frequencies: the lower and upper index and the
// fraction between them, clamped to [-1, 2]; two points less than 2.001 Hz apart give the nearer one (0 or
// 1, the upper on a tie).
double frequencyBracket(double frequency, const std::vector<double>& plan, int& lower, int& upper);
// The smaller of the model's maximum source power and the power.
double clampPowerToDevice(const DeviceSpec& spec, double power);

template <int N> class PowerModule : public IPowerModule
{
public:
    using Configuration = PowerModuleConfiguration<N>;

    // The capability record tells which optional memory sections the model has; null: none.
    explicit PowerModule(const DeviceSpec* spec, const DeviceCapabilities* capabilities = nullptr);

    asio::awaitable<std::error_code> readCalibration(IVnaBinaryMemory* memory) override;
    std::int32_t dacCode(std::int32_t dac) const override;
    std::int32_t levelCode(std::int32_t step) const override;
    std::optional<std::int32_t> frequencyAdjust() const override { return m_config.freqAdjust; }
    PowerCodes sourceCodes(int port, double frequency, double power) const override;
    void portTerms(int port, double frequency, std::complex<double>& er, std::complex<double>& ed,
                   std::complex<double>& es) const override;
    void auxiliaryTerm(int, int, double, std::complex<double>&) const override {}
    double referenceScale(int port, double frequency) const override;
    std::complex<double> testFactor(int port, double frequency) const override;
    std::complex<double> referenceSensitivity(int port, double frequency) const override;
    std::complex<double> testSensitivity(int port, double frequency) const override;
    std::complex<double> ifSwitchCoefficient(int block, int row, int column) const override;
    std::complex<double> receiverFactorA() const override { return {}; }
    std::complex<double> receiverFactorB() const override { return {}; }
    std::complex<double> receiverFactorC() const override { return {}; }
    std::int32_t minimumDacCode(std::int32_t algorithm) const override;
    std::error_code writeConfiguration(std::ostream& out) const override;
    std::error_code readConfiguration(std::istream& in) override;
    PowerModuleCorrections portCorrections(const IStimulus& stimulus, bool apply) const override;
    bool hasChanged() const override { return false; }

    // Empties the plans, the DAC steps and the port records and clears the validity flags and the term
    // table end; everything else keeps its value.
    void clearConfiguration();

    const Configuration& configuration() const { return m_config; }
    // Replaces the whole configuration (tests and tools that build one by hand).
    void setConfiguration(Configuration config);
    std::int32_t algorithmVersion() const { return m_config.algorithmVersion; }
    const DeviceSpec* deviceSpec() const { return m_spec; }
    const DeviceCapabilities* deviceContext() const { return m_capabilities; }

    // The DAC code of power step `step` changed by `offset` dB at the bracketed frequency; can be negative.
    std::int32_t calibrationPoint(int port, int lower, int upper, double fraction, double offset,
                                  int step) const;

    static constexpr std::uint32_t kDirectoryAddress = 0;
    static constexpr std::uint32_t kDirectorySize = 8;
    static constexpr std::uint32_t kFrequencyAdjustAddress = 14;
    static constexpr std::uint32_t kFrequencyAdjustSize = 2;
    static constexpr std::uint32_t kPowerSectionAddress = 64;
    static constexpr std::uint32_t kPowerHeaderSize = 18 + 25 * N;
    static constexpr std::uint32_t kTermHeaderSize = 8 + 25 * N;
    static constexpr std::uint32_t kDynCorrHeaderSize = 26;
    static constexpr std::uint32_t kVoltageArea = 2;
    static constexpr std::uint32_t kVoltageSize = 32;
    static constexpr std::uint32_t kIfswHeaderSize = 28;
    static constexpr std::uint32_t kIfswBlockSize = 16 * 12 * N;
    // Distance of the IF-switch section below the end of the memory.
    static constexpr std::uint32_t kIfswDistance = N == 2   ? 0x1800
                                                   : N == 4 ? 0x2800
                                                            : 0x4400 + (N - 6) / 2 * 0x1000;

private:
    asio::awaitable<std::error_code> readPowerSection(IVnaBinaryMemory* memory);
    asio::awaitable<std::expected<std::uint32_t, std::error_code>> readTermSection(IVnaBinaryMemory* memory,
                                                                                   std::uint32_t termBase);
    asio::awaitable<std::error_code> readDynCorrSection(IVnaBinaryMemory* memory, std::uint32_t base);
    // Whether a block of `size` data bytes and its CRC at `address` lies inside the memory.
    bool insideMemory(std::uint64_t address, std::uint64_t size) const;
    const PowerModulePortData* port(int index) const;
    asio::awaitable<std::error_code> readCalibrationBlocks(IVnaBinaryMemory* memory);
    // The DAC offset of cell (entry, column) of a port for `offset` dB at power step `step`; `excess` is the
    // linear excess of `offset`.
    double dacOffset(int portIndex, const PowerModulePortData& port, int entry, int column, double offset,
                     double excess, int step) const;
    DacCellCurves makeDacCurves(const PowerModulePortData& port, int entry, int column) const;
    // Makes the DAC curves of every cell and the step level table after the calibration changed.
    void makeCalibrationCache();

    const DeviceSpec* m_spec;
    const DeviceCapabilities* m_capabilities;
    Configuration m_config;
    // The curves of every port, DAC step entry and power plan column, in that order; none for tables
    // too large to keep them.
    std::vector<DacCellCurves> m_dacCurves;
    std::size_t m_dacCurveEntries = 0;
    std::size_t m_dacCurveColumns = 0;
    // The level of every step per port and power plan column (steps side by side); empty for tables too
    // large to keep it.
    std::vector<double> m_stepLevels;
    std::size_t m_stepLevelColumns = 0;
    std::size_t m_stepLevelStride = 0;
};

extern template class PowerModule<2>;
extern template class PowerModule<4>;
extern template class PowerModule<6>;
extern template class PowerModule<8>;
extern template class PowerModule<10>;
extern template class PowerModule<12>;
extern template class PowerModule<14>;
extern template class PowerModule<16>;

} // namespace sdk
