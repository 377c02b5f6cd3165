/*
 * Supplies a do-nothing measure plan and the helpers that translate between device constraints,
 * stimulus and the SDK's receiver and power correction functions. The receiver table is derived
 * from the constraints alone, while the power correction helpers work on a stimulus and per-port
 * corrections. The status helper runs the full adaptation and keeps just its range statuses.
 */
#include <dud/devices/measureplan.h>

#include <sdk/ports.h>

#include <algorithm>

namespace dud::devices {
namespace {

// Setters discard their arguments and getters return null, false or empty containers, so a value
// set here is not read back. A registered notifier is dropped and never called.
class NullMeasurePlan : public IMeasurePlan
{
public:
    void* controlById(const char*) const override { return nullptr; }
    void setStimulus(std::unique_ptr<sdk::IStimulus>) override {}
    const sdk::IStimulus* stimulus() const override { return nullptr; }
    ReceiverTable receiverTable() const override { return {}; }
    void setSourcePorts(std::set<int>) override {}
    std::set<int> sourcePorts() const override { return {}; }
    std::set<int> stepByStepPorts() const override { return {}; }
    void setStepByStepPorts(std::set<int>) override {}
    void registerNotifier(std::function<void()>) override {}
    void setPowerCorrections(std::map<int, sdk::PowerCorrectionForPort>) override {}
    void setPortPowerCorrection(int, bool) override {}
    bool portPowerCorrection(int) const override { return false; }
    void clearPowerCorrections() override {}
    std::map<int, std::uint16_t> powerCorrectionStatus() const override { return {}; }
};

class NullMeasurePlanFactory : public IMeasurePlanFactory
{
public:
    std::unique_ptr<IMeasurePlan> create() override { return std::make_unique<NullMeasurePlan>(); }
};

} // namespace

IMeasurePlanFactory* nullMeasurePlanFactory()
{
    // One shared instance, built on the first call and owned by this function: callers must not
    // delete it.
    static NullMeasurePlanFactory factory;
    return &factory;
}

ReceiverTable receiverTableOf(const DeviceConstraints& constraints)
{
    // The clamp comes before the narrowing: 0 ports becomes 1 and 300 becomes 16, where a bare
    // cast would wrap 300 to 44.
    const auto ports = static_cast<std::uint8_t>(std::clamp(constraints.portsCount(), 1, 16));
    const ReceiversConfig& config = constraints.receiversConfig();
    // The SDK's configuration only views the identifiers: they live here until the mapper is done.
    std::vector<std::uint8_t> sources;
    std::vector<std::uint8_t> tests;
    sdk::ReceiverConfig sdkConfig = sdk::CompleteReceiverConfig{};
    if (!config.complete) {
        for (const int id : config.sourceReceiverIds)
            sources.push_back(static_cast<std::uint8_t>(id));
        for (const int id : config.testReceiverIds)
            tests.push_back(static_cast<std::uint8_t>(id));
        // Made only once both vectors are full, since a later push_back could move the storage
        // being viewed.
        sdkConfig = sdk::IncompleteReceiversConfig{sources, tests};
    }
    ReceiverTable table;
    for (const auto& [pair, flags] : sdk::MeasureParameterMapper::generatePortsMeas(sdkConfig, ports)) {
        std::vector<MeasureTypes> receivers;
        if (flags & sdk::MeasReference)
            receivers.push_back(MeasureTypes::Reference);
        if (flags & sdk::MeasTest)
            receivers.push_back(MeasureTypes::Test);
        // A pair with neither flag still gets an entry, with an empty receiver list.
        table.emplace(ScanPorts{pair.receiverPort, pair.sourcePort}, std::move(receivers));
    }
    return table;
}

std::pair<std::map<int, std::vector<sdk::PowerCorrectionPoint>>,
          std::map<int, sdk::PowerCorrectionRangeStatus>>
adaptPowerCorrections(const sdk::IStimulus* stimulus,
                      const std::map<int, sdk::PowerCorrectionForPort>& corrections, int portCount)
{
    // Without a stimulus the correction is adapted to zero points.
    const int points = stimulus ? stimulus->pointCount() : 0;
    return sdk::adaptPowerCorrectionsByPort(points, corrections, portCount, [&](int port, int point) {
        // A nonzero axis looks the correction up by the port's power, otherwise by frequency, as
        // for a port with no correction. The callback gets port then point, but power() takes
        // point first.
        const auto it = corrections.find(port);
        return it != corrections.end() && it->second.axis != 0 ? stimulus->power(point, port)
                                                               : stimulus->frequency(point);
    });
}

std::map<int, std::uint16_t>
powerCorrectionStatusOf(const sdk::IStimulus* stimulus,
                        const std::map<int, sdk::PowerCorrectionForPort>& corrections, int portCount)
{
    std::map<int, std::uint16_t> result;
    // The loop keeps the returned temporary alive through its member. Only the low four bits are
    // reported: 0x13 becomes 0x03.
    for (const auto& [port, status] : adaptPowerCorrections(stimulus, corrections, portCount).second)
        result.emplace(port, static_cast<std::uint16_t>(status & 0x0F));
    return result;
}

} // namespace dud::devices
