// How a trace's complex values become the numbers of a display format: the measurement formats
// for ratios, absolute receiver readings and powers, and the factory that picks one per trace
// type.
#pragma once

#include <dud/core/collections/traceformat.h>
#include <dud/core/collections/tracetype.h>
#include <dud/core/stages/tracestage.h>
#include <dud/id.h>

#include <functional>
#include <span>

namespace dud::core {

namespace constants {
const dud::id& relativeMeasurementFormat();
const dud::id& absoluteMeasurementFormat();
const dud::id& powerMeasurementFormat();
} // namespace constants

class MeasurementFormatBase
{
public:
    MeasurementFormatBase() = default;
    MeasurementFormatBase(const MeasurementFormatBase&) = default;
    MeasurementFormatBase& operator=(const MeasurementFormatBase&) = default;
    virtual ~MeasurementFormatBase() = default;

    virtual units::UnitType determineOutputUnitType(trace::DataFormat format,
                                                    units::UnitType inputUnit) const = 0;
    virtual const dud::id& type() const = 0;

    trace::DataFormat format() const { return m_format; }
    void setFormat(trace::DataFormat format) { m_format = format; }
    std::weak_ptr<TraceStageData> inputData() const { return m_inputData; }
    std::weak_ptr<TraceStageData> outputData() const { return m_outputData; }
    void setInputData(const std::weak_ptr<TraceStageData>& data);
    void setOutputData(const std::weak_ptr<TraceStageData>& data);

    // Converts the segment's points of the input into the output, when the input holds as many
    // values as its abscissa has points.
    void update(const utils::Segment& segment);

protected:
    // The format's own copy of the input values; the unwrapped phase keeps its results here.
    QList<std::complex<double>> processingData;

private:
    virtual void applyProcess(const utils::Segment& segment) = 0;
    void processFormatData(const QList<std::complex<double>>& values, const utils::Segment& segment);

    std::weak_ptr<TraceStageData> m_inputData;
    std::weak_ptr<TraceStageData> m_outputData;
    trace::DataFormat m_format = trace::DataFormat::Undefined;
};

class StandardMeasurementFormat : public MeasurementFormatBase
{
public:
    units::UnitType determineOutputUnitType(trace::DataFormat format,
                                            units::UnitType inputUnit) const override;

protected:
    virtual units::UnitType determineLogMagUnitType(units::UnitType inputUnit) const = 0;
    virtual units::UnitType determineLinMagUnitType(units::UnitType inputUnit) const = 0;
    virtual void applyLogMag(std::span<const std::complex<double>> in, std::span<std::complex<double>> out,
                             units::UnitType inputUnit) const;
    virtual void applyLinMag(std::span<const std::complex<double>> in,
                             std::span<std::complex<double>> out) const = 0;

private:
    void applyProcess(const utils::Segment& segment) override;
    void applyExpandedPhase(const utils::Segment& segment, QList<std::complex<double>>& out);
    static void applyGroupDelay(const utils::Segment& segment, const TraceStageData& input,
                                QList<std::complex<double>>& out);
};

// S-parameters and error terms.
class RelativeMeasurementFormat : public StandardMeasurementFormat
{
public:
    const dud::id& type() const override { return constants::relativeMeasurementFormat(); }

protected:
    units::UnitType determineLogMagUnitType(units::UnitType inputUnit) const override;
    units::UnitType determineLinMagUnitType(units::UnitType inputUnit) const override;
    void applyLinMag(std::span<const std::complex<double>> in,
                     std::span<std::complex<double>> out) const override;
};

// Receiver readings.
class AbsoluteMeasurementFormat : public StandardMeasurementFormat
{
public:
    const dud::id& type() const override { return constants::absoluteMeasurementFormat(); }

protected:
    units::UnitType determineLogMagUnitType(units::UnitType inputUnit) const override;
    units::UnitType determineLinMagUnitType(units::UnitType inputUnit) const override;
    void applyLinMag(std::span<const std::complex<double>> in,
                     std::span<std::complex<double>> out) const override;
};

// Port powers: the real part is a power in watts, or a plain power ratio.
class PowerMeasurementFormat : public StandardMeasurementFormat
{
public:
    const dud::id& type() const override { return constants::powerMeasurementFormat(); }

protected:
    units::UnitType determineLogMagUnitType(units::UnitType inputUnit) const override;
    units::UnitType determineLinMagUnitType(units::UnitType inputUnit) const override;
    void applyLogMag(std::span<const std::complex<double>> in, std::span<std::complex<double>> out,
                     units::UnitType inputUnit) const override;
    void applyLinMag(std::span<const std::complex<double>> in,
                     std::span<std::complex<double>> out) const override;
};

// Which format each trace type uses, and how each format is made. Filled once at start-up on the
// GUI thread, read-only afterwards.
class MeasurementFormatFactory
{
public:
    using Creator = std::function<std::unique_ptr<MeasurementFormatBase>()>;

    // Nothing when the trace type already has a creatable format.
    static void registerFormat(const TraceType& type, const dud::id& formatId, Creator&& creator);
    // The first mapping of a trace type stays.
    static void registerFormatForTraceType(const TraceType& type, const dud::id& formatId);
    static bool isFormatRegistered(const dud::id& formatId);
    static bool isFormatRegistered(const TraceType& type);
    // Null for an identifier or trace type without a creator.
    static std::unique_ptr<MeasurementFormatBase> create(const dud::id& formatId);
    static std::unique_ptr<MeasurementFormatBase> create(const TraceType& type);
};

// The built-in formats: ratios for S and the error terms, absolute for the receivers, power for P.
void registerMeasurementFormats();

} // namespace dud::core
