// The synthesizer of the hb9146 group: VCO from 6 to 12 GHz with output dividers up to 8, a doubler above
// 12 GHz, mixing frequencies by model and revision, the LO power level from the LO power correction table
// that the instrument stores (memory area 0 at 2048) and the configuration document carries.
#pragma once

#include <sdk/ravuvisynthesizer.h>
#include <sdk/vcopoint.h>

#include <vector>

namespace sdk {

struct DeviceSpec;

class Synthesizer9146 : public RavuviSynthesizer
{
public:
    explicit Synthesizer9146(const DeviceSpec* spec);

    // The VCO tables of the base, copied into the paths, then the LO power table; a failed VCO table read
    // copies nothing and reads no LO power table; a failed LO power table read keeps the previous table.
    asio::awaitable<std::error_code> readTables(IVnaBinaryMemory* memory) override;
    void toJson(nlohmann::json& document) const override;
    std::error_code fromJson(const nlohmann::json& document) override;
    double limitIfBandwidth(double ifBandwidth, double frequency) const override;

    void setSearchWindow(double below, double above) const override;
    std::optional<RavuviDivider> synthesizeSource(double frequency) const override
    {
        return word(0, frequency, frequency);
    }
    std::optional<RavuviDivider> synthesizeLo(double sourceFrequency, double frequency) const override
    {
        return word(1, sourceFrequency, frequency);
    }
    double wordFrequency(const RavuviDivider& word) const override { return outputFrequency(word, 0); }

    double firstPointSettle(double ifBandwidth) const override;
    double pointSettle(double ifBandwidth, const RavuviDivider& source, const RavuviDivider& lo,
                       const RavuviDivider& previousSource, const RavuviDivider& previousLo) const override;
    double ifbwDelay(double ifBandwidth) const;

    RavuviDivider word(int path, double frequency, double requested) const;
    // The output frequency of a word for the path choice c (0 source, 1 LO).
    double outputFrequency(const RavuviDivider& word, int choice) const;
    static double vcoFrequency(const RavuviDivider& word);
    static int multiplier(double vco);
    // The mixing frequencies of a path choice.
    double mixingA(int choice) const;
    double mixingB(int choice) const;
    // The LO power code at a frequency: the table interpolated, rounded, limited to 0..65535.
    std::int32_t loPowerCode(double frequency) const;

    static const std::vector<VcoPoint>& defaultVcoTable();
    static const std::vector<VcoPoint>& defaultLoPowerTable();
    const std::vector<VcoPoint>& settleTable() const;
    const std::vector<VcoPoint>& firstTable(int path) const { return m_firstTable[path & 1]; }
    const std::vector<VcoPoint>& secondTable(int path) const { return m_secondTable[path & 1]; }

    bool forceLoUpperBand = false;
    bool sharedTimingLaw = true;
    std::vector<VcoPoint> loPowerCorTable;

    static constexpr std::uint16_t kLoPowerTableArea = 0;
    static constexpr std::uint16_t kLoPowerTableOffset = 2048;
    static constexpr std::uint16_t kLoPowerTableMaxCount = 201;

protected:
    void tablesChanged() override;

private:
    bool isMixSpur(double x, double k) const;
    int vcoCode(const std::vector<VcoPoint>& table, double vco, int multiplier) const;
    asio::awaitable<std::error_code> readLoPowerTable(IVnaBinaryMemory& memory);

    std::vector<VcoPoint> m_firstTable[2];
    std::vector<VcoPoint> m_secondTable[2];
    mutable double m_below = 0.001;
    mutable double m_above = 0.001;
    double m_if = 0.0;
    int m_revision = 0;
    bool m_fourPort = false;
    bool m_upperBandCapable = false;
    bool m_firstRevisionPair = false; // hb9146 or hb6814
    bool m_secondRevisionTriple = false; // hb9146, hb6814 or hb1836
};

} // namespace sdk
