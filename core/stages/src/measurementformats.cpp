/*
 * Turns complex trace points into the real values a display format shows, such as log magnitude,
 * phase or group delay, and maps trace types to the format family that does so. update() checks
 * the input buffer, fills a private copy for the unwrapped phase and calls applyProcess(), which
 * switches on the format and writes into the output buffer. Relative, absolute and power formats
 * differ in their units and magnitude formulas. The factory goes from trace type to format id,
 * then from id to creator, so registration must precede create().
 */
#include <dud/core/stages/measurementformats.h>

#include <dud/utils/sizedlist.h>
#include <netcalc/formats/delayphase.h>
#include <netcalc/formats/measurementformats.h>
#include <netcalc/network/iabscissa.h>

#include <algorithm>
#include <unordered_map>

namespace dud::core {

namespace constants {

const dud::id& relativeMeasurementFormat()
{
    static const dud::id value("Core.MeasurementFormat.Relative");
    return value;
}

const dud::id& absoluteMeasurementFormat()
{
    static const dud::id value("Core.MeasurementFormat.Absolute");
    return value;
}

const dud::id& powerMeasurementFormat()
{
    static const dud::id value("Core.MeasurementFormat.Power");
    return value;
}

} // namespace constants

namespace {

using units::UnitType;
using Complex = std::complex<double>;

// Runs over the points [first, last) of the input and writes one real value per point.
template <class F> void convert(const Complex* in, Complex* out, qsizetype first, qsizetype last, F f)
{
    for (qsizetype k = first; k < last; ++k)
        out[k] = Complex(f(in[k]), 0.0);
}

} // namespace

// Held weakly: the format does not keep the buffer alive. The locked pointers are compared, so an
// expired pointer counts as equal to an empty one and is left in place.
void MeasurementFormatBase::setInputData(const std::weak_ptr<TraceStageData>& data)
{
    if (data.lock() != m_inputData.lock())
        m_inputData = data;
}

void MeasurementFormatBase::setOutputData(const std::weak_ptr<TraceStageData>& data)
{
    if (data.lock() != m_outputData.lock())
        m_outputData = data;
}

void MeasurementFormatBase::update(const utils::Segment& segment)
{
    const auto input = m_inputData.lock();
    if (!input)
        return;
    // applyProcess() locks this mutex again on the same thread, so the mutex has to be recursive.
    // Holding it here keeps the copy made below in step with the values that applyProcess() reads.
    std::lock_guard lock(input->mutex);
    // Values without an abscissa are no data.
    if (input->data.isEmpty() || !input->abscissa || input->data.size() != input->abscissa->size())
        return;
    // Only the unwrapped phase works on a copy of its input.
    if (m_format == trace::DataFormat::ExpPhase)
        processFormatData(input->data, segment);
    applyProcess(segment);
}

// Refreshes only the segment's points in processingData. The points before it keep what
// applyExpandedPhase() left there, the unwrapped values of earlier chunks, which the next chunk
// needs. A change in the number of points replaces the list and drops them.
void MeasurementFormatBase::processFormatData(const QList<Complex>& values, const utils::Segment& segment)
{
    if (processingData.size() != values.size())
        processingData = utils::sizedList<Complex>(values.size());
    else
        utils::detachChecked(processingData);
    const utils::Segment range = segment.resolved(static_cast<int>(values.size()));
    if (!range.isValid())
        return;
    std::copy(values.cbegin() + range.begin(), values.cbegin() + range.end() + 1,
              processingData.begin() + range.begin());
}

// Only answers which unit fits the values; applyProcess() does not set the output's unitType
// itself. The cases have to match the switch there: a format unknown to both keeps the input unit
// and has no values written.
UnitType StandardMeasurementFormat::determineOutputUnitType(trace::DataFormat format,
                                                            UnitType inputUnit) const
{
    using D = trace::DataFormat;
    switch (format) {
    case D::LogMag:
    case D::CableLoss:
        return determineLogMagUnitType(inputUnit);
    case D::Swr:
    case D::Real:
    case D::Imag:
        return UnitType::Plain;
    case D::Phase:
    case D::ExpPhase:
        return UnitType::Degree;
    case D::GroupDelay:
        return UnitType::Second;
    case D::LinMag:
        return determineLinMagUnitType(inputUnit);
    default:
        return inputUnit;
    }
}

void StandardMeasurementFormat::applyLogMag(std::span<const Complex> in, std::span<Complex> out,
                                            UnitType) const
{
    for (std::size_t k = 0; k < in.size(); ++k)
        out[k] = Complex(vna::logMag(in[k]), 0.0);
}

void StandardMeasurementFormat::applyProcess(const utils::Segment& segment)
{
    const auto input = inputData().lock();
    const auto output = outputData().lock();
    if (!input || !output)
        return;
    // The input is locked before the output. Code that holds both has to use the same order, or
    // two threads can block each other.
    std::lock_guard inLock(input->mutex);
    std::lock_guard outLock(output->mutex);
    if (input->data.isEmpty() || output->data.isEmpty())
        return;
    // Only points present in both buffers are handled. With 201 points in and 101 out, LogMag
    // stays within the first 101, while ExpPhase and GroupDelay insist on equal sizes and write
    // nothing.
    const int size = static_cast<int>(std::min(input->data.size(), output->data.size()));
    const utils::Segment range = segment.resolved(size);
    if (!range.isValid())
        return;
    const qsizetype first = range.begin();
    const qsizetype last = qsizetype(range.end()) + 1;
    const Complex* in = input->data.constData();
    utils::detachChecked(output->data);
    Complex* out = output->data.data();
    const std::span<const Complex> inSpan(in + first, in + last);
    const std::span<Complex> outSpan(out + first, out + last);

    using D = trace::DataFormat;
    switch (format()) {
    case D::LogMag:
        applyLogMag(inSpan, outSpan, input->unitType);
        break;
    case D::Swr:
        convert(in, out, first, last, [](Complex z) { return vna::swr(z); });
        break;
    case D::Phase:
        convert(in, out, first, last, [](Complex z) { return vna::phase(z); });
        break;
    case D::ExpPhase:
        applyExpandedPhase(segment, output->data);
        break;
    case D::GroupDelay:
        applyGroupDelay(segment, *input, output->data);
        break;
    case D::LinMag:
        applyLinMag(inSpan, outSpan);
        break;
    case D::Real:
        convert(in, out, first, last, [](Complex z) { return z.real(); });
        break;
    case D::Imag:
        convert(in, out, first, last, [](Complex z) { return z.imag(); });
        break;
    case D::CableLoss:
        convert(in, out, first, last, [](Complex z) { return vna::cableLoss(z); });
        break;
    default:
        break;
    }
}

// The first point of a chunk continues from the unwrapped value of the point before it, so a
// sweep that arrives in chunks unwraps as a whole.
void StandardMeasurementFormat::applyExpandedPhase(const utils::Segment& segment, QList<Complex>& outList)
{
    // processFormatData() must have filled processingData for this segment first; a list that is
    // still empty or has another size fails the check below and nothing is written.
    const qsizetype n = processingData.size();
    if (!segment.isValid() || n != outList.size())
        return;
    const qsizetype begin = segment.begin();
    const qsizetype end = segment.isOpen() ? n - 1 : qsizetype(segment.end());
    if (end >= n)
        return;
    Complex* work = processingData.data();
    Complex* out = outList.data();
    // For a chunk of 50 to 99, work[50] to work[99] are fresh input, whereas work[49] is an
    // unwrapped phase written back by the chunk before, so its real part is read directly, without
    // vna::phase().
    double previous = begin == 0 ? 0.0 : work[begin - 1].real();
    for (qsizetype i = begin; i <= end; ++i) {
        const double p = vna::phase(work[i]);
        out[i] = Complex(i == 0 ? p : vna::expandedPhase(previous, p, out[i - 1].real()), 0.0);
        previous = p;
    }
    // Keeps the unwrapped values for the next chunk, whose first point reads work[begin - 1].
    // Without this copy that point would get the real part of the raw input instead of a phase.
    std::copy(out + begin, out + end + 1, work + begin);
}

// Backward difference to the left neighbour; the first point takes the second one's delay.
void StandardMeasurementFormat::applyGroupDelay(const utils::Segment& segment, const TraceStageData& input,
                                                QList<Complex>& outList)
{
    const qsizetype n = input.data.size();
    if (!segment.isValid() || !input.abscissa || n != outList.size() || n != input.abscissa->size())
        return;
    const qsizetype begin = segment.begin();
    const qsizetype end = segment.isOpen() ? n - 1 : qsizetype(segment.end());
    if (end >= n)
        return;
    const Complex* in = input.data.constData();
    Complex* out = outList.data();
    const vna::IAbscissa& f = *input.abscissa;
    // A chunk of 50 to 99 also reads the frequency and value of point 49, so its first difference
    // matches that of an unbroken sweep. At begin 0 the 0.0 is a filler that the i > 0 test keeps
    // out of use.
    double previousFrequency = begin > 0 ? f.at(static_cast<int>(begin - 1)) : 0.0;
    for (qsizetype i = begin; i <= end; ++i) {
        const double frequency = f.at(static_cast<int>(i));
        if (i > 0)
            out[i] = Complex(vna::groupDelay(frequency, previousFrequency, in[i], in[i - 1]), 0.0);
        previousFrequency = frequency;
    }
    if (begin == 0 && n > 1)
        out[0] = out[1];
}

UnitType RelativeMeasurementFormat::determineLogMagUnitType(UnitType) const
{
    return UnitType::Decibel;
}

UnitType RelativeMeasurementFormat::determineLinMagUnitType(UnitType inputUnit) const
{
    return inputUnit;
}

void RelativeMeasurementFormat::applyLinMag(std::span<const Complex> in, std::span<Complex> out) const
{
    for (std::size_t k = 0; k < in.size(); ++k)
        out[k] = Complex(vna::linMagRelative(in[k]), 0.0);
}

UnitType AbsoluteMeasurementFormat::determineLogMagUnitType(UnitType inputUnit) const
{
    return inputUnit != UnitType::Plain ? UnitType::DecibelMilliwatt : UnitType::Plain;
}

UnitType AbsoluteMeasurementFormat::determineLinMagUnitType(UnitType inputUnit) const
{
    return inputUnit != UnitType::Plain ? UnitType::Watt : UnitType::Plain;
}

void AbsoluteMeasurementFormat::applyLinMag(std::span<const Complex> in, std::span<Complex> out) const
{
    for (std::size_t k = 0; k < in.size(); ++k)
        out[k] = Complex(vna::linMagAbsolute(in[k]), 0.0);
}

// The test against Plain has to stay the same as in applyLogMag() below, or the unit would not fit
// the formula: Watt goes with logMagPower() and DecibelMilliwatt, Plain with logMagPowerRatio()
// and Decibel.
UnitType PowerMeasurementFormat::determineLogMagUnitType(UnitType inputUnit) const
{
    return inputUnit != UnitType::Plain ? UnitType::DecibelMilliwatt : UnitType::Decibel;
}

UnitType PowerMeasurementFormat::determineLinMagUnitType(UnitType inputUnit) const
{
    return inputUnit != UnitType::Plain ? UnitType::Watt : UnitType::Plain;
}

void PowerMeasurementFormat::applyLogMag(std::span<const Complex> in, std::span<Complex> out,
                                         UnitType inputUnit) const
{
    if (inputUnit != UnitType::Plain) {
        for (std::size_t k = 0; k < in.size(); ++k)
            out[k] = Complex(vna::logMagPower(in[k]), 0.0);
    } else {
        for (std::size_t k = 0; k < in.size(); ++k)
            out[k] = Complex(vna::logMagPowerRatio(in[k]), 0.0);
    }
}

void PowerMeasurementFormat::applyLinMag(std::span<const Complex> in, std::span<Complex> out) const
{
    for (std::size_t k = 0; k < in.size(); ++k)
        out[k] = Complex(vna::linMagPower(in[k]), 0.0);
}

namespace {

// Two maps let many trace types share one creator: the eight relative types point to one id, which
// has a single entry in creators.
struct FormatRegistry
{
    std::unordered_map<TraceType, dud::id> formatOfType;
    std::unordered_map<dud::id, MeasurementFormatFactory::Creator> creators;
};

// Built on first use, so registration from static initialisers elsewhere finds it ready. The maps
// are not locked here; registering must not overlap with other factory calls.
FormatRegistry& registry()
{
    static FormatRegistry instance;
    return instance;
}

template <class Format> MeasurementFormatFactory::Creator creatorOf()
{
    return [] { return std::make_unique<Format>(); };
}

} // namespace

// Leaves a type alone that already has a usable format, so a repeated registerMeasurementFormats()
// changes nothing. Otherwise the creator replaces one already stored under that id, as happens
// when the second relative type is registered.
void MeasurementFormatFactory::registerFormat(const TraceType& type, const dud::id& formatId,
                                              Creator&& creator)
{
    if (isFormatRegistered(type))
        return;
    registerFormatForTraceType(type, formatId);
    registry().creators[formatId] = std::move(creator);
}

// try_emplace keeps an existing entry: the first id given for a type wins. The id alone is not
// enough for create(type), which returns null until a creator is stored under it.
void MeasurementFormatFactory::registerFormatForTraceType(const TraceType& type, const dud::id& formatId)
{
    registry().formatOfType.try_emplace(type, formatId);
}

// An id with an empty creator counts as not registered, which lets create() call the creator
// without a further test.
bool MeasurementFormatFactory::isFormatRegistered(const dud::id& formatId)
{
    const auto it = registry().creators.find(formatId);
    return it != registry().creators.end() && it->second;
}

bool MeasurementFormatFactory::isFormatRegistered(const TraceType& type)
{
    const auto it = registry().formatOfType.find(type);
    return it != registry().formatOfType.end() && isFormatRegistered(it->second);
}

std::unique_ptr<MeasurementFormatBase> MeasurementFormatFactory::create(const dud::id& formatId)
{
    if (!isFormatRegistered(formatId))
        return nullptr;
    return registry().creators[formatId]();
}

std::unique_ptr<MeasurementFormatBase> MeasurementFormatFactory::create(const TraceType& type)
{
    if (!isFormatRegistered(type))
        return nullptr;
    return create(registry().formatOfType.at(type));
}

void registerMeasurementFormats()
{
    using namespace constants;
    for (const TraceType* type : {&scatteringTrace(), &edTrace(), &esTrace(), &erTrace(), &exTrace(),
                                  &etTrace(), &elTrace(), &edErDivisionTrace()})
        MeasurementFormatFactory::registerFormat(*type, relativeMeasurementFormat(),
                                                 creatorOf<RelativeMeasurementFormat>());
    for (const TraceType* type : {&testReceiverTrace(), &referenceReceiverTrace()})
        MeasurementFormatFactory::registerFormat(*type, absoluteMeasurementFormat(),
                                                 creatorOf<AbsoluteMeasurementFormat>());
    MeasurementFormatFactory::registerFormat(powerTrace(), powerMeasurementFormat(),
                                             creatorOf<PowerMeasurementFormat>());
}

} // namespace dud::core
