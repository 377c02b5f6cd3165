#include <sdk/abstractsynthesizer.h>
#include <sdk/reflectrequestbuilder.h>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace sdk {

namespace reflect {

SplitIndex splitPointIndex(std::int32_t index)
{
    const std::int64_t i = std::max<std::int64_t>(index, 0);
    return {static_cast<std::uint16_t>(i % kIndexSpan), static_cast<std::uint16_t>(i / kIndexSpan)};
}

std::uint64_t tickCounts(double seconds, double tick)
{
    if (!(tick > 0) || !std::isfinite(tick) || !(seconds > 0))
        return 0;
    const double q = std::trunc(seconds / tick);
    if (!std::isfinite(q) || q >= 1.8e19)
        return std::numeric_limits<std::uint64_t>::max() / 4;
    return static_cast<std::uint64_t>(q);
}

std::uint16_t saturatedCount(std::uint64_t counts)
{
    return static_cast<std::uint16_t>(std::min<std::uint64_t>(counts, 0xFFFF));
}

} // namespace reflect

ReflectRequestBuilder::ReflectRequestBuilder(const AbstractSynthesizer* synthesizer,
                                             const IPowerModule* powerModule,
                                             const DeviceCapabilities* capabilities)
    : m_synthesizer(synthesizer), m_powerModule(powerModule), m_capabilities(capabilities)
{
    m_setup.reserve(4 * sizeof(RecordBytes));
}

int ReflectRequestBuilder::hardwareRevision() const
{
    return spec() ? spec()->hardwareRevision : 0;
}

double ReflectRequestBuilder::tick() const
{
    return spec() ? spec()->delayResolution : 0.0;
}

ReflectPlanPoint ReflectRequestBuilder::planPoint(const PointDescriptor& point)
{
    const SweepPlan* plan = point.plan;
    if (!plan || point.pointIndex < 0 || point.pointIndex >= plan->pointCount() || plan->portCount < 1)
        throw std::out_of_range("point index outside the sweep plan");
    const auto i = static_cast<std::size_t>(point.pointIndex);
    const std::size_t at = plan->at(point.pointIndex, 0);
    ReflectPlanPoint p;
    p.frequency = plan->frequency[i];
    p.delay = i < plan->delay.size() ? plan->delay[i] : 0.0;
    p.ifBandwidth = i < plan->ifbw.size() ? plan->ifbw[i] : 0.0;
    p.sourceFrequency = at < plan->portFrequency.size() ? plan->portFrequency[at] : p.frequency;
    p.power = at < plan->portPower.size() ? plan->portPower[at] : 0.0;
    p.codes = at < plan->powerCodes.size() ? plan->powerCodes[at] : PowerCodes{};
    return p;
}

const std::uint8_t* ReflectRequestBuilder::dividerRecord(const PointDescriptor& point, std::size_t size)
{
    const SweepPlan* plan = point.plan;
    if (!plan || plan->portDividers.empty() || !plan->portDividers[0])
        return nullptr;
    const IDividers& dividers = *plan->portDividers[0];
    if (point.pointIndex < 0 || point.pointIndex >= dividers.size())
        return nullptr;
    const auto record = dividers.at(point.pointIndex);
    return record.size() >= size ? record.data() : nullptr;
}

RecordBytes& ReflectRequestBuilder::beginPointRecord(const PointDescriptor& point)
{
    m_point.fill(0);
    const reflect::SplitIndex index = reflect::splitPointIndex(point.pointIndex);
    putLe(m_point, 0, index.low, 2);
    putLe(m_point, 30, index.high, 2);
    return m_point;
}

std::uint16_t ReflectRequestBuilder::ifBandwidthCode(double bandwidth)
{
    // A bandwidth of 0 has the code 0, which the members start with.
    if (bandwidth != m_codedIfBandwidth) {
        m_ifBandwidthCode = encodeIfBandwidthCode(bandwidth);
        m_codedIfBandwidth = bandwidth;
    }
    return m_ifBandwidthCode;
}

RecordBytes ReflectRequestBuilder::controlRecord(std::uint16_t code)
{
    RecordBytes record{};
    putLe(record, 0, code, 2);
    return record;
}

RequestSpan ReflectRequestBuilder::modeRequest(std::uint8_t state)
{
    ReflectPlanPoint p;
    if (m_lastPoint) {
        p = *m_lastPoint;
    } else if (const DeviceSpec* s = spec()) {
        p.frequency = p.sourceFrequency = s->minFrequency;
        p.ifBandwidth = s->defaultIfbw > 0      ? s->defaultIfbw
                        : !s->ifbwValues.empty() ? s->ifbwValues.back()
                                                 : 1000.0;
        p.power = s->defaultPower;
        if (m_powerModule)
            p.codes = m_powerModule->sourceCodes(0, p.sourceFrequency, p.power);
    }
    SweepPlan plan;
    plan.portCount = 1;
    plan.frequency = {p.frequency};
    plan.delay = {p.delay};
    plan.ifbw = {p.ifBandwidth};
    plan.portFrequency = {p.sourceFrequency};
    plan.portPower = {p.power};
    plan.powerCodes = {p.codes};
    plan.portDividers.resize(1);
    if (m_synthesizer)
        plan.portDividers[0] = m_synthesizer->synthesize({p.sourceFrequency}, false);
    const PointDescriptor descriptor{0, 0, 0, 0, &plan};

    const bool saved = m_rfOff;
    m_rfOff = state == 0;
    struct Restore
    {
        bool& flag;
        bool value;
        ~Restore() { flag = value; }
    } restore{m_rfOff, saved};
    const RequestSpan setup = configurationRequest(descriptor, std::nullopt);
    const RequestSpan request = pointRequest(descriptor);
    return joinRequests({setup, request});
}

} // namespace sdk
