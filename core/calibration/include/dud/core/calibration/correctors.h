// The correctors: full N-port, enhanced response, reflection and transmission normalization,
// over a common base that holds ports, original and adapted terms and the calibration metadata.
#pragma once

#include <dud/core/calibration/icorrector.h>
#include <dud/core/calkits/frequencygrid.h>
#include <dud/core/stimulus/frequencypoints.h>
#include <netcalc/calibration/responsecalibrations.h>

#include <memory>
#include <vector>

namespace dud::core {

// Holds the state the correctors share and leaves the type, readiness, corrected pairs and the
// correction itself to the subclasses. Adapting maps each new point to the original ones,
// interpolates the terms by those records and keeps the result beside the originals; usedTerms
// then picks the set to correct with. After the sweep points change, adapt has to run before
// applyCorrection so that terms and data match point by point.
class CorrectorBase : public ICorrector
{
public:
    CorrectorBase(std::unique_ptr<StimulusFrequencyPoints> frequencies, vna::ErrorTerms&& terms,
                  const std::vector<int>& ports);
    ~CorrectorBase() override;

    // The class has no member for the adapted points, so a caller that wants to save adapted terms
    // must keep those points itself.
    void adapt(const StimulusFrequencyPoints& points) override;
    std::span<const int> ports() const override { return m_ports; }
    const StimulusFrequencyPoints* originalFrequencies() const override { return m_frequencies.get(); }
    const vna::ErrorTerms& originalTerms() const override { return m_terms; }
    const vna::ErrorTerms& adaptedTerms() const override { return usedTerms(); }
    // The flags add up: with original points at 1, 2 and 3 GHz, new points at 0.5 and 1.5 GHz give
    // 4 + 2 = 6. It is also 0 before any adaptation.
    int rangeStatus() const override { return m_rangeStatus; }
    // The flags of rangeStatus for points taken from the original ones.
    static int rangeStatusOf(const vna::IFrequencyPoints& original, const vna::IFrequencyPoints& points);
    // Can be null, since no constructor takes metadata; test it before reading the date.
    const CalibrationMeta* calibrationMeta() const override { return m_meta.get(); }
    void setCalibrationMeta(CalibrationMeta&& meta) override;

    bool isInterpolated() const { return m_adapted.length() > 0; }

    // One record per new point: how its value is taken from the original points.
    static std::vector<FrequencyMapEntry> interpolationRecords(const vna::IFrequencyPoints& original,
                                                               const vna::IFrequencyPoints& points);
    static vna::ErrorTerms interpolate(const vna::ErrorTerms& terms,
                                       const std::vector<FrequencyMapEntry>& records);

protected:
    // The reference may switch to the other set when adapt runs, so fetch it again afterwards.
    const vna::ErrorTerms& usedTerms() const { return isInterpolated() ? m_adapted : m_terms; }
    std::unique_ptr<StimulusFrequencyPoints> cloneFrequencies() const;
    // Needed in clone, because the constructors carry points, terms and ports but no metadata.
    void copyMetaTo(ICorrector& other) const;

    // The order has meaning in the subclasses that put the source port first, so do not sort it.
    std::vector<int> m_ports;

private:
    std::unique_ptr<StimulusFrequencyPoints> m_frequencies;
    // Stays as measured, so each adaptation starts from it and going from 201 points to 11 and
    // back loses no accuracy.
    vna::ErrorTerms m_terms;
    // Zero length marks "not adapted"; isInterpolated tests just that.
    vna::ErrorTerms m_adapted{0, 0};
    int m_rangeStatus = 0;
    std::unique_ptr<CalibrationMeta> m_meta;
};

// Full calibration of its ports: one-port, two-port or N-port by the number of ports.
class FullNPortCorrector : public CorrectorBase
{
public:
    using CorrectorBase::CorrectorBase;

    std::unique_ptr<ICorrector> clone() const override;
    vna::CorrectorType type() const override;
    bool readyForCorrection(int activePort) const override;
    std::vector<vna::ScanPorts> correctedPorts() const override;
    bool applyCorrection(Input input, const utils::Segment& segment,
                         dud::not_null<vna::IDataProvider*> output) override;
};

// The source port first, then the receiving ports.
class EnhancedResponseCorrector : public CorrectorBase
{
public:
    using CorrectorBase::CorrectorBase;
    // Source port 2 with other ports 0 and 1 makes the port list 2, 0, 1.
    EnhancedResponseCorrector(std::unique_ptr<StimulusFrequencyPoints> frequencies, vna::ErrorTerms&& terms,
                              int firstPort, std::vector<int> otherPorts);

    std::unique_ptr<ICorrector> clone() const override;
    vna::CorrectorType type() const override { return vna::CorrectorType::EnhancedResponse; }
    bool readyForCorrection(int activePort) const override;
    std::vector<vna::ScanPorts> correctedPorts() const override;
    bool applyCorrection(Input input, const utils::Segment& segment,
                         dud::not_null<vna::IDataProvider*> output) override;
};

// Adds the measured standard to the shared state, because ports and terms alone do not tell which
// one was used. A clone has to pass it on.
class ReflectionNormalizationCorrector : public CorrectorBase
{
public:
    ReflectionNormalizationCorrector(calibration::ReflectionNormalizationType standard,
                                     std::unique_ptr<StimulusFrequencyPoints> frequencies,
                                     vna::ErrorTerms&& terms, const std::vector<int>& ports);
    ReflectionNormalizationCorrector(calibration::ReflectionNormalizationType standard,
                                     std::unique_ptr<StimulusFrequencyPoints> frequencies,
                                     vna::ErrorTerms&& terms, int port);

    std::unique_ptr<ICorrector> clone() const override;
    // Depends on m_standard, unlike the fixed type of the other normalization.
    vna::CorrectorType type() const override;
    bool readyForCorrection(int activePort) const override;
    // Reflections pair a port with itself: ports 0 and 2 give (0, 0) and (2, 2).
    std::vector<vna::ScanPorts> correctedPorts() const override;
    bool applyCorrection(Input input, const utils::Segment& segment,
                         dud::not_null<vna::IDataProvider*> output) override;
    calibration::ReflectionNormalizationType standard() const { return m_standard; }

private:
    calibration::ReflectionNormalizationType m_standard;
};

// The source port, then the receiving port.
class TransmissionNormalizationCorrector : public CorrectorBase
{
public:
    using CorrectorBase::CorrectorBase;
    // The arguments run opposite to the stored list: receiving port 1 and source port 0 are stored
    // as 0, 1.
    TransmissionNormalizationCorrector(std::unique_ptr<StimulusFrequencyPoints> frequencies,
                                       vna::ErrorTerms&& terms, int receivingPort, int sourcePort);

    std::unique_ptr<ICorrector> clone() const override;
    vna::CorrectorType type() const override { return vna::CorrectorType::ResponseThru; }
    bool readyForCorrection(int activePort) const override;
    // Pairs put the receiving port first, so the stored ports 0, 1 become (1, 0).
    std::vector<vna::ScanPorts> correctedPorts() const override;
    bool applyCorrection(Input input, const utils::Segment& segment,
                         dud::not_null<vna::IDataProvider*> output) override;
};

} // namespace dud::core
