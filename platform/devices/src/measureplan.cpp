/*
 * Provides a measure plan that does nothing: its setters drop their arguments and its getters
 * return null, false or empty values. One shared factory hands out a new plan for each create
 * call.
 */
#include <dud/devices/measureplan.h>

namespace dud::devices {
namespace {

class NullMeasurePlan : public IMeasurePlan
{
public:
    void* controlById(const char*) const override { return nullptr; }
    // The passed stimulus is destroyed with the parameter, so stimulus() is still null after a
    // set.
    void setStimulus(std::unique_ptr<sdk::IStimulus>) override {}
    const sdk::IStimulus* stimulus() const override { return nullptr; }
    ReceiverTable receiverTable() const override { return {}; }
    void setSourcePorts(std::set<int>) override {}
    std::set<int> sourcePorts() const override { return {}; }
    std::set<int> stepByStepPorts() const override { return {}; }
    void setStepByStepPorts(std::set<int>) override {}
    // The notifier is dropped and never called.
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
    // Built on the first call and kept until the program exits; callers share this object and must
    // not delete it.
    static NullMeasurePlanFactory factory;
    return &factory;
}

} // namespace dud::devices
