// The QA2857 power module: the factory power calibration (output power of eight level steps at eleven DAC
// codes per frequency) and the factory error terms, read from the header and blocks at 0x1000 of the
// binary memory or from the configuration document; level step and DAC code of a wanted power, interpolated
// terms and receiver factors. Only port 1 sends, so port arguments are ignored.
#pragma once

#include <sdk/ipowermodule.h>

#include <array>
#include <complex>
#include <cstdint>
#include <vector>

namespace sdk {

struct DeviceSpec;
class QA2857Synthesizer;

struct QA2857PowerCalRecord
{
    float frequency = 0.0f; // Hz
    float power = 0.0f;
    float refLevel = 0.0f;
    std::array<std::array<float, 11>, 8> points{};
};

class QA2857PowerModule : public IPowerModule
{
public:
    static constexpr std::uint32_t kHeaderAddress = 0x1000;
    static constexpr std::uint32_t kHeaderSize = 53;
    static constexpr std::int32_t kTermsAddress = 4149;
    static constexpr std::size_t kPowerRecordSize = 364;
    static constexpr std::size_t kTermsRecordSize = 136;

    QA2857PowerModule(const DeviceSpec* spec, QA2857Synthesizer* synthesizer);

    asio::awaitable<std::error_code> readCalibration(IVnaBinaryMemory* memory) override;
    std::int32_t dacCode(std::int32_t) const override { return 0; }
    std::int32_t levelCode(std::int32_t) const override { return 0; }
    std::optional<std::int32_t> frequencyAdjust() const override { return std::nullopt; }
    PowerCodes sourceCodes(int port, double frequency, double power) const override;
    void portTerms(int port, double frequency, std::complex<double>& er, std::complex<double>& ed,
                   std::complex<double>& es) const override;
    // The transmission term et (1 without terms).
    void auxiliaryTerm(int port, int index, double frequency, std::complex<double>& out) const override;
    // The receiver correction 1 / 10^((RefLevel - Power) / 20) at the frequency; 1 with fewer than two records.
    double referenceScale(int port, double frequency) const override;
    // The receiver term: port 0 the correction times er, port 1 times et, other ports 1.
    std::complex<double> testFactor(int port, double frequency) const override;
    std::complex<double> referenceSensitivity(int, double) const override { return 1.0; }
    std::complex<double> testSensitivity(int, double) const override { return 1.0; }
    std::complex<double> ifSwitchCoefficient(int, int, int) const override { return 1.0; }
    std::complex<double> receiverFactorA() const override { return {}; }
    std::complex<double> receiverFactorB() const override { return {}; }
    std::complex<double> receiverFactorC() const override { return {}; }
    std::int32_t minimumDacCode(std::int32_t) const override { return 0; }
    std::error_code writeConfiguration(std::ostream& out) const override;
    // Replaces both tables with a complete document only; a refused document changes nothing.
    std::error_code readConfiguration(std::istream& in) override;
    // One terms correction of kind 6 for ports 0 and 1: er and ed times the port-1 receiver term, et times the
    // port-2 receiver term, over the receiver correction (all 1 with `apply` off).
    PowerModuleCorrections portCorrections(const IStimulus& stimulus, bool apply) const override;

    static double nudgeFrequency(double frequency);
    // The DAC code of a power between three calibration points of one row.
    static std::int32_t solveDacCode(std::array<double, 3> codes, std::array<double, 3> powers, double power);
    const std::array<int, 11>& dacTable() const;

    const std::vector<QA2857PowerCalRecord>& powerCal() const { return m_powerCal; }
    void setPowerCal(std::vector<QA2857PowerCalRecord> records) { m_powerCal = std::move(records); }
    void setTerms(std::vector<double> frequencies, std::vector<std::complex<double>> er,
                  std::vector<std::complex<double>> ed, std::vector<std::complex<double>> es,
                  std::vector<std::complex<double>> et);
    bool termsValid() const;
    const std::vector<double>& termFrequencies() const { return m_termFrequencies; }

private:
    std::complex<double> interpolate(const std::vector<std::complex<double>>& terms, double frequency) const;
    // The calibration records (i - 1, i) around a frequency; false with fewer than two.
    bool recordPair(double frequency, std::size_t& i) const;

    const DeviceSpec* m_spec;
    QA2857Synthesizer* m_synthesizer;
    std::vector<QA2857PowerCalRecord> m_powerCal;
    std::vector<double> m_termFrequencies;
    std::vector<std::complex<double>> m_er, m_ed, m_es, m_et;
};

} // namespace sdk
