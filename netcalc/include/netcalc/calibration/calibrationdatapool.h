#pragma once
// Everything one calibration measures before its error terms are solved: one-port standards
// per port and class, thru standards per driven port pair, the sweep's frequency points and the
// ports' reference impedances. Solvers read a pool and never change it.

#include <complex>
#include <expected>
#include <map>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include <QList>

#include <dud/utils/grid.h>
#include <dud/utils/segment.h>
#include <netcalc/calibration/calibrationerrors.h>
#include <netcalc/calibration/impedanceprovider.h>
#include <netcalc/calibration/standarddata.h>
#include <netcalc/calibration/standarddataviews.h>
#include <netcalc/calibration/thrumedium.h>
#include <netcalc/network/ifrequencypoints.h>
#include <netcalc/standards/definitions.h>

namespace dud::calibration {

class CalibrationDataPool
{
public:
    using Grid = ReadingGrid;

    CalibrationDataPool();
    ~CalibrationDataPool();
    CalibrationDataPool(CalibrationDataPool&&) noexcept;
    CalibrationDataPool& operator=(CalibrationDataPool&&) noexcept;
    CalibrationDataPool(const CalibrationDataPool&) = delete;
    CalibrationDataPool& operator=(const CalibrationDataPool&) = delete;

    // Both drop every stored record (records refer to the points and the provider).
    void setFrequencies(std::shared_ptr<vna::IFrequencyPoints> frequencies);
    void setImpedanceProvider(std::unique_ptr<IImpedanceProvider> provider);

    const vna::IFrequencyPoints& frequencies() const { return *frequencies_; }
    int pointCount() const { return frequencies_ ? frequencies_->size() : 0; }
    bool hasFrequencies() const { return frequencies_ && frequencies_->size() != 0; }

    void setAdvancedMode(bool advanced) { advancedMode_ = advanced; }
    bool advancedMode() const { return advancedMode_; }

    // Stores that fail a check (span, value count, missing provider, grid shape) are dropped:
    // false then, and the pool stays as it was.
    bool setOnePortStandard(int port, ClassType type, const vna::cstd::IOnePortDefinition* definition,
                            const utils::Segment& span, QList<std::complex<double>>&& values);
    bool setTwoPortStandard(int p, int q, const vna::cstd::ITwoPortDefinition* definition,
                            const utils::Segment& span, Grid&& t, Grid&& r, Grid&& s);
    bool setTwoPortStandard(int p, int q, const vna::cstd::ITwoPortDefinition* definition,
                            const utils::Segment& span, Grid&& s);
    // An unknown thru with what its lines are made of, when that is known: the solve chooses the
    // sign of its transmission from the phase such lines have.
    bool setUnknownThruStandard(int p, int q, Grid&& t, Grid&& r, Grid&& s, ThruMedium medium = {});
    // The lines of a thru-reflect-line calibration, kept apart from the thrus: both directions
    // with test, reference and ratio readings. Lines over other spans stay (one line per band).
    bool setLineStandard(int p, int q, const vna::cstd::ITwoPortDefinition* definition,
                         const utils::Segment& span, Grid&& t, Grid&& r, Grid&& s);

    bool contains(int port, ClassType type, const vna::cstd::IOnePortDefinition* definition) const;
    // The first argument is the receiving port: (q, p, d) finds what was stored for p driven.
    bool contains(int receiving, int driven, const vna::cstd::ITwoPortDefinition* definition) const;
    bool filled(int port, ClassType type) const;
    bool filled(int receiving, int driven) const;
    bool containsLine(int p, int q, const vna::cstd::ITwoPortDefinition* definition) const;
    // Whether the lines between the two ports together cover every point.
    bool filledLine(int p, int q) const;

    std::expected<PortData, CalibrationErrors> byPort(int port) const;
    std::expected<TwoPortData, CalibrationErrors> byPorts(int p, int q) const;
    std::expected<TwoPortData, CalibrationErrors> linesByPorts(int p, int q) const;

    // The medium stored with the unknown thru between the two ports (either order); unknown when
    // there is none.
    ThruMedium unknownThruMedium(int p, int q) const;

    std::vector<int> onePortMeasures() const;
    // (receiving, driven) of every two-port entry.
    std::vector<std::pair<int, int>> twoPortMeasures() const;

    bool isEmpty() const { return onePort_.empty() && twoPort_.empty() && lines_.empty(); }
    void clear();

private:
    struct PairHash
    {
        std::size_t operator()(const std::pair<int, int>& key) const noexcept
        {
            return std::hash<long long>{}((static_cast<long long>(key.first) << 32) ^
                                          static_cast<unsigned int>(key.second));
        }
    };
    using TwoPortList = std::vector<TwoPortStandardData>;
    using TwoPortMap = std::unordered_map<std::pair<int, int>, TwoPortList, PairHash>;

    void clearThrusOnPorts(int p, int q);
    static std::expected<TwoPortData, CalibrationErrors> pairData(const TwoPortMap& map, int p, int q);
    bool isValidSpan(const utils::Segment& span) const;
    static bool passesGridCheck(const Grid& grid, int length, bool oneColumnAllowed);
    template <typename Record> static void resolveOverlaps(std::vector<Record>& list, Record&& record);

    std::shared_ptr<vna::IFrequencyPoints> frequencies_;
    std::unique_ptr<IImpedanceProvider> impedanceProvider_;
    std::unordered_map<int, ClassMap> onePort_;
    TwoPortMap twoPort_;
    TwoPortMap lines_;
    std::map<std::pair<int, int>, ThruMedium> unknownThruMedia_;
    bool advancedMode_ = false;
};

} // namespace dud::calibration
