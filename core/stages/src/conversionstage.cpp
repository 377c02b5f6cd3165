/*
 * Converts the values of a trace in place, from S-parameters to impedances, admittances, inverse
 * or conjugate values. A table indexed by conversion type gives the formula and the impedances it
 * reads; ConversionStage holds one processor built from the row in force. A chunk goes from
 * chainImpl to the processor's process, which clips it, locks the data and calls convert. A
 * changed impedance leads to a recalculation if the formula reads it. The request methods post
 * changes of a setting to the stage thread.
 */
#include <dud/core/stages/conversionstage.h>

#include <dud/core/channels/stagerequest.h>
#include <dud/core/stages/traceimpedances.h>
#include <dud/utils/sizedlist.h>
#include <netcalc/math/conversions.h>

#include <QDebug>
#include <QSettings>

#include <array>
#include <functional>

namespace dud::core {

namespace {
const QString conversionEnabledKey = QStringLiteral("conversion_enabled");
const QString conversionTypeKey = QStringLiteral("conversion_type");

namespace conv = vna::conversions;
using Complex = std::complex<double>;
using Conversion = Complex (*)(Complex z, Complex active, Complex test);

// The mask in dependencies has to agree with what the function reads: an impedance left out of it
// could change without the trace being recalculated.
struct ConversionKind
{
    Conversion function;
    int dependencies;
};

constexpr int bothImpedances =
    ConversionProcessorBase::TestImpedance | ConversionProcessorBase::ActiveImpedance;

// In the order of trace::SParameterConversionTypes.
constexpr std::array<ConversionKind, 8> conversionKinds{{
    {[](Complex z, Complex za, Complex) { return conv::calculateReflectionImpedance(z, za); },
     ConversionProcessorBase::ActiveImpedance},
    {[](Complex z, Complex za, Complex) { return conv::calculateReflectionAdmittance(z, za); },
     ConversionProcessorBase::ActiveImpedance},
    {[](Complex z, Complex za, Complex zt) { return conv::calculateTransmissionImpedance(z, za, zt); },
     bothImpedances},
    {[](Complex z, Complex za, Complex zt) { return conv::calculateTransmissionAdmittance(z, za, zt); },
     bothImpedances},
    {[](Complex z, Complex, Complex) { return conv::calculateInverseParameter(z); }, 0},
    {[](Complex z, Complex za, Complex zt) { return conv::calculateTransmissionShuntAdmittance(z, za, zt); },
     bothImpedances},
    {[](Complex z, Complex za, Complex zt) { return conv::calculateTransmissionShuntImpedance(z, za, zt); },
     bothImpedances},
    {[](Complex z, Complex, Complex) { return conv::calculateConjugate(z); }, 0},
}};

class TableConversionProcessor : public ConversionProcessorBase
{
public:
    TableConversionProcessor(ConversionKind kind, std::weak_ptr<TraceStageData> stageData,
                             const TraceImpedances* impedances)
        : ConversionProcessorBase(std::move(stageData), impedances), m_kind(kind)
    {}
    // Data is added to the row's mask, so a query for Data is true for each kind. The inverse and
    // conjugate rows, with mask 0, answer false to an impedance and so spare a recalculation.
    bool dependsOn(int flags) const override { return (flags & (m_kind.dependencies | Data)) != 0; }
    void convert(std::span<Complex> values) const override
    {
        const Complex active = m_impedances->activeImpedance();
        const Complex test = m_impedances->testImpedance();
        for (Complex& value : values)
            value = m_kind.function(value, active, test);
    }

private:
    ConversionKind m_kind;
};

// The bound is the table's size, so a type without a row, such as -1 or 8, is refused before it
// can index past the ends.
bool isKnownType(int type)
{
    return type >= 0 && type < static_cast<int>(conversionKinds.size());
}
} // namespace

// A chunk that starts before or past the data is dropped, one that runs over the end is shortened:
// with 201 values, a chunk from 150 of length 100 converts 51 of them.
void ConversionProcessorBase::process(const utils::Segment& segment)
{
    // The strong reference keeps the data alive until the conversion is over, even if its owner
    // lets go of it meanwhile.
    const auto data = m_stageData.lock();
    if (!data || segment.begin() < 0)
        return;
    std::lock_guard lock(data->mutex);
    const qsizetype size = data->data.size();
    if (segment.begin() >= size)
        return;
    const qsizetype length = std::min<qsizetype>(segment.length(), size - segment.begin());
    // QList shares its storage between copies. A detach gives the list storage of its own, so it
    // has to come before the span takes its pointer.
    utils::detachChecked(data->data);
    convert(std::span<Complex>(data->data.data() + segment.begin(), static_cast<std::size_t>(length)));
}

// Returns null for a type without a row. The impedances are held as a plain pointer and must
// outlive the processor.
std::unique_ptr<ConversionProcessorBase> makeConversionProcessor(trace::SParameterConversionTypes type,
                                                                 std::weak_ptr<TraceStageData> stageData,
                                                                 const TraceImpedances* impedances)
{
    const int index = static_cast<int>(type);
    if (!isKnownType(index))
        return nullptr;
    return std::make_unique<TableConversionProcessor>(conversionKinds[index], std::move(stageData),
                                                      impedances);
}

ConversionStage::ConversionStage(const TraceImpedances* impedances)
    : m_impedances(impedances),
      m_processor(makeConversionProcessor(trace::SParameterConversionTypes::ReflectionMeasurementImpedance,
                                          data, impedances))
{
    // The processor has its own weak reference to the data, taken when it was built; without this
    // update it would stay with the data just replaced.
    connect(this, &DirectDataModifierStage::stageDataChanged, this, [this] {
        if (m_processor)
            m_processor->setStageData(data);
    });
    connect(impedances, &TraceImpedances::activeImpedanceChanged, this,
            [this] { onImpedanceChanged(ConversionProcessorBase::ActiveImpedance); });
    connect(impedances, &TraceImpedances::testImpedanceChanged, this,
            [this] { onImpedanceChanged(ConversionProcessorBase::TestImpedance); });
}

ConversionStage::~ConversionStage() = default;

void ConversionStage::onImpedanceChanged(int dependency)
{
    if (m_processor && isEnabled() && m_processor->dependsOn(dependency))
        emit requestRecalculate();
}

void ConversionStage::setEnabled(bool enabled)
{
    if (storeSetting(m_enabled, enabled))
        emit isEnabledChanged();
}

void ConversionStage::setType(trace::SParameterConversionTypes type)
{
    const int value = static_cast<int>(type);
    if (!isKnownType(value) || value == m_type.load())
        return;
    // The processor is replaced first, so a slot on typeChanged already finds the new conversion
    // in force.
    m_processor = makeConversionProcessor(type, data, m_impedances);
    m_type = value;
    emit typeChanged();
}

QFuture<void> ConversionStage::requestSetEnabled(bool enabled)
{
    return runOnStageThread(this, [this, enabled] { setEnabled(enabled); });
}

QFuture<void> ConversionStage::requestSetType(trace::SParameterConversionTypes type)
{
    return runOnStageThread(this, [this, type] { setType(type); });
}

void ConversionStage::copyTraceStageSettings(const TraceStage& other)
{
    // The type is carried over, the enabled state is not. For a stage of another class the cast
    // gives null and nothing is copied.
    if (const auto* stage = dynamic_cast<const ConversionStage*>(&other))
        requestSetType(stage->type());
}

void ConversionStage::save(QSettings& settings) const
{
    settings.setValue(conversionEnabledKey, isEnabled());
    // Saved as the number that indexes conversionKinds: reordering the rows would change what
    // saved states mean.
    settings.setValue(conversionTypeKey, static_cast<int>(type()));
}

void ConversionStage::recall(QSettings& settings)
{
    setEnabled(settings.value(conversionEnabledKey, false).toBool());
    const int stored = settings.value(conversionTypeKey, 0).toInt();
    // A stored 9, say, is reported and replaced by 0. Handed on as it is, setType would refuse it
    // and the type from before the recall would stay.
    if (!isKnownType(stored))
        qWarning() << "Unknown conversion type" << stored << "replaced by the reflection impedance";
    setType(static_cast<trace::SParameterConversionTypes>(isKnownType(stored) ? stored : 0));
}

void ConversionStage::chainImpl(utils::Segment& segment)
{
    if (!isEnabled() || !m_processor || !data.lock())
        return;
    if (m_processor->dependsOn(ConversionProcessorBase::Data))
        m_processor->process(segment);
}

} // namespace dud::core

#include <dud/core/stages/moc_conversionstage.cpp>
