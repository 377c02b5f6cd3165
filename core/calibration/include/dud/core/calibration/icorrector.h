// One finished calibration: error terms measured at a list of frequencies for some analyzer
// ports, and the rule that turns raw measured data of those ports into corrected S-parameters.
#pragma once

#include <dud/not_null.h>
#include <dud/utils/segment.h>
#include <netcalc/calibration/correctortype.h>
#include <netcalc/calibration/errorterms.h>
#include <netcalc/calibration/scanports.h>
#include <netcalc/network/idataprovider.h>

#include <QDateTime>
#include <QMetaType>
#include <QString>

#include <memory>
#include <span>
#include <vector>

namespace dud::core {

class StimulusFrequencyPoints;

class ICorrector
{
public:
    // Who measured the calibration and when (UTC).
    struct CalibrationMeta
    {
        QString model;
        QString serialNumber;
        QDateTime date;
    };

    // Read-only views of the measured segment, in this order: reference-receiver waves, raw
    // S-parameters, test-receiver waves.
    struct Input
    {
        const vna::IDataProvider* rData = nullptr;
        const vna::IDataProvider* sData = nullptr;
        const vna::IDataProvider* tData = nullptr;
    };

    virtual ~ICorrector() = default;
    virtual std::unique_ptr<ICorrector> clone() const = 0;
    virtual vna::CorrectorType type() const = 0;
    // Interpolates the terms onto new points; the original terms are never changed.
    virtual void adapt(const StimulusFrequencyPoints& points) = 0;
    // Whether the data of this active port completes what the corrector needs.
    virtual bool readyForCorrection(int activePort) const = 0;
    virtual std::span<const int> ports() const = 0;
    // (receiving port, source port) pairs the corrector writes.
    virtual std::vector<vna::ScanPorts> correctedPorts() const = 0;
    virtual const StimulusFrequencyPoints* originalFrequencies() const = 0;
    virtual const vna::ErrorTerms& originalTerms() const = 0;
    // The terms in use: the adapted ones once adapted, otherwise the original ones.
    virtual const vna::ErrorTerms& adaptedTerms() const = 0;
    // How the terms in use reach the points the corrector was last adapted to, as flags: 0 every point is a
    // calibrated one; 2 some lie between calibrated points (interpolated); 4 some below the first, 8 some
    // above the last (held at the end values).
    virtual int rangeStatus() const { return 0; }
    virtual bool applyCorrection(Input input, const utils::Segment& segment,
                                 dud::not_null<vna::IDataProvider*> output) = 0;
    virtual const CalibrationMeta* calibrationMeta() const = 0;
    virtual void setCalibrationMeta(CalibrationMeta&& meta) = 0;
};

} // namespace dud::core

Q_DECLARE_METATYPE(dud::core::ICorrector*)
