#pragma once
// Records of measured calibration standards: the definition, the span of sweep points measured
// and the raw readings of those points.

#include <complex>
#include <expected>

#include <QList>

#include <dud/utils/grid.h>
#include <dud/utils/segment.h>
#include <netcalc/calibration/calibrationerrors.h>
#include <netcalc/calibration/impedanceprovider.h>
#include <netcalc/network/ifrequencypoints.h>
#include <netcalc/standards/definitions.h>

namespace dud::calibration {

using ComplexList = QList<std::complex<double>>;
using ReadingGrid = utils::Grid<ComplexList>;

class RangeMeasurable
{
public:
    explicit RangeMeasurable(const utils::Segment& span) : span_(span) {}
    virtual ~RangeMeasurable() = default;

    const utils::Segment& measuredSpan() const { return span_; }
    // Inline: the solvers ask this for every record at every point.
    bool isMeasuredAt(int point) const
    {
        return span_.isValid() && point >= span_.begin() && (span_.isOpen() || point <= span_.end());
    }
    // Cuts the stored data down to newSpan, which lies inside the current span.
    void cropDataToSpan(const utils::Segment& newSpan);

protected:
    RangeMeasurable(const RangeMeasurable&) = default;
    RangeMeasurable(RangeMeasurable&&) noexcept = default;
    RangeMeasurable& operator=(const RangeMeasurable&) = default;
    RangeMeasurable& operator=(RangeMeasurable&&) noexcept = default;

    int mapIndex(int point) const { return point - span_.begin(); }

private:
    // Removes stored values; range in stored-data indices.
    virtual void removeDataAt(const utils::Segment& range) = 0;

    utils::Segment span_;
};

class OnePortStandardData : public RangeMeasurable
{
public:
    OnePortStandardData(const vna::cstd::IOnePortDefinition* definition, const utils::Segment& span,
                        ComplexList measured, const vna::IFrequencyPoints* frequencies, int port,
                        const IImpedanceProvider* impedanceProvider);

    const vna::cstd::IOnePortDefinition* standard() const { return definition_; }
    std::expected<std::complex<double>, CalibrationErrors> measured(int point) const;
    std::expected<std::complex<double>, CalibrationErrors> actual(int point) const;

private:
    void removeDataAt(const utils::Segment& range) override;

    const vna::cstd::IOnePortDefinition* definition_;
    ComplexList measured_;
    const vna::IFrequencyPoints* frequencies_;
    int port_;
    const IImpedanceProvider* impedanceProvider_;
};

// One thru direction at one point: the value at the driven port and at the other port.
struct ThruValues
{
    std::complex<double> reflection;
    std::complex<double> transmission;
};

class TwoPortStandardData : public RangeMeasurable
{
public:
    // Column 0 of each grid: row 0 the driven port, row 1 the other port. A null definition
    // marks an unknown thru; empty test or reference grids mean those readings were not taken.
    // `drivenAtDefinitionPort2`: the driven port faces the definition's port 2 (the reverse
    // direction of a standard stored from its port 1), so its actual values are s22 and s12.
    TwoPortStandardData(const vna::cstd::ITwoPortDefinition* definition, ReadingGrid test,
                        ReadingGrid reference, ReadingGrid ratio, const vna::IFrequencyPoints* frequencies,
                        const utils::Segment& span, int firstPort, int secondPort,
                        const IImpedanceProvider* impedanceProvider, bool drivenAtDefinitionPort2 = false);

    const vna::cstd::ITwoPortDefinition* standard() const { return definition_; }
    bool isUnknownThru() const { return definition_ == nullptr; }
    std::expected<ThruValues, CalibrationErrors> actual(int point) const;
    std::expected<ThruValues, CalibrationErrors> measuredT(int point) const;
    std::expected<ThruValues, CalibrationErrors> measuredR(int point) const;
    std::expected<ThruValues, CalibrationErrors> measuredS(int point) const;

private:
    void removeDataAt(const utils::Segment& range) override;
    std::expected<ThruValues, CalibrationErrors> read(const ReadingGrid& grid, int point) const;

    const vna::cstd::ITwoPortDefinition* definition_;
    ReadingGrid test_;
    ReadingGrid reference_;
    ReadingGrid ratio_;
    const vna::IFrequencyPoints* frequencies_;
    int firstPort_;
    int secondPort_;
    const IImpedanceProvider* impedanceProvider_;
    bool drivenAtDefinitionPort2_;
};

} // namespace dud::calibration
