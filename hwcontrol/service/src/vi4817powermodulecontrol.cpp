/*
 * Gives access to the power settings of one module, with reads and changes run on the executor
 * through onDevice. Getters come from a macro and read one setting each; setters pass a small
 * lambda to change, which applies it and then notifies. Without a module, getters return a zero
 * value and setters do nothing. Loading a calibration table takes its own path, because it acts on
 * the module and not on its settings.
 */
#include <sdk/executesync.h>
#include <sdk/familypowermodules.h>
#include <sdk/servicenotify.h>
#include <sdk/vi4817powermodulecontrol.h>

namespace sdk::service {

Vi4817PowerModuleControlImpl::Vi4817PowerModuleControlImpl(asio::any_io_executor executor,
                                                           const StopMeasureHandle* notifier,
                                                           Vi4817PowerModule* module)
    : m_executor(std::move(executor)), m_notifier(notifier), m_module(module)
{}

// Returns whatever the work returns. Its return type is deduced, so this definition has to stand
// above the first use.
template <typename Work> auto Vi4817PowerModuleControlImpl::onDevice(Work&& work) const
{
    return executeSync(m_executor, weak_from_this(), std::forward<Work>(work));
}

// The change and its notification run in one piece of work, so the notification comes after the
// new value is in place. Without a module neither happens. The captured change is const inside
// this lambda, so it must be callable without being mutable.
template <typename Change> void Vi4817PowerModuleControlImpl::change(Change&& change)
{
    onDevice([this, change = std::forward<Change>(change)] {
        if (!m_module)
            return;
        change(m_module->settings());
        notifyIfPowerChanged(*this);
    });
}

namespace {

// Reads the settings on the device thread (a default without a module).
template <typename Value, typename Read> Value readVi4817Setting(Vi4817PowerModule* module, Read read)
{
    // Value{} is 0 for numbers, false for bool and the enumerator with value 0 for the modes.
    return module ? read(module->settings()) : Value{};
}

} // namespace

// The expression is pasted into a lambda whose parameter is named s, so it must use that name.
// Type(...) then converts the stored setting to the enum or number that is returned.
#define DUD_VI4817_GETTER(Type, name, expression)                                                             \
    Type Vi4817PowerModuleControlImpl::name() const                                                            \
    {                                                                                                          \
        return onDevice([this] {                                                                               \
            return readVi4817Setting<Type>(m_module, [](Vi4817PowerSettings& s) { return Type(expression); }); \
        });                                                                                                    \
    }

// Two of these do more than convert: attenuationStep gives 0 while the manual attenuation is
// negative, whatever step is stored, and discreteAttenuatorEnabled takes any non-zero flag as on.
DUD_VI4817_GETTER(vi4817::DacMode, dacMode, s.dacMode())
DUD_VI4817_GETTER(vi4817::PowerMode, powerMode, s.outputControl())
DUD_VI4817_GETTER(vi4817::StepAttenuatorMode, stepAttenuatorMode, s.levelMode())
DUD_VI4817_GETTER(vi4817::DiscreteAttenuatorMode, discreteAttenuatorMode, s.flagMode())
DUD_VI4817_GETTER(vi4817::PowerConstant, powerConstant, s.outputModeValue())
DUD_VI4817_GETTER(std::uint16_t, rfDac, s.manualDac())
DUD_VI4817_GETTER(std::uint16_t, splitDac, s.manualDacHigh())
DUD_VI4817_GETTER(std::uint16_t, splitDds, s.manualDacDds())
DUD_VI4817_GETTER(double, attenuationDb, s.manualAttenuation())
DUD_VI4817_GETTER(std::uint16_t, attenuationStep, s.manualAttenuation() < 0 ? 0 : s.manualAttenuationSteps())
DUD_VI4817_GETTER(bool, discreteAttenuatorEnabled, s.manualFlag() != 0)
DUD_VI4817_GETTER(double, squarePatternStep, s.pattern().period())
DUD_VI4817_GETTER(vi4817::DdsCorrectionMode, ddsCorrectionMode, s.ddsCorrectionMode())
DUD_VI4817_GETTER(bool, ddsCorrectionEnabled, s.ddsCorrectionEnabled() != 0)

#undef DUD_VI4817_GETTER

void Vi4817PowerModuleControlImpl::setDacMode(vi4817::DacMode mode)
{
    change([mode](Vi4817PowerSettings& s) { s.setDacMode(static_cast<std::int32_t>(mode)); });
}

void Vi4817PowerModuleControlImpl::setPowerMode(vi4817::PowerMode mode)
{
    // The power mode is kept as the output control. The similarly named output mode belongs to
    // setPowerConstant, so the two must not be swapped.
    change([mode](Vi4817PowerSettings& s) { s.setOutputControl(static_cast<std::int32_t>(mode)); });
}

void Vi4817PowerModuleControlImpl::setStepAttenuatorMode(vi4817::StepAttenuatorMode mode)
{
    change([mode](Vi4817PowerSettings& s) { s.setLevelMode(static_cast<std::int32_t>(mode)); });
}

void Vi4817PowerModuleControlImpl::setDiscreteAttenuatorMode(vi4817::DiscreteAttenuatorMode mode)
{
    change([mode](Vi4817PowerSettings& s) { s.setFlagMode(static_cast<std::int32_t>(mode)); });
}

void Vi4817PowerModuleControlImpl::setPowerConstant(vi4817::PowerConstant value)
{
    change([value](Vi4817PowerSettings& s) { s.setOutputMode(static_cast<std::int32_t>(value)); });
}

void Vi4817PowerModuleControlImpl::setRfDac(std::uint16_t code)
{
    change([code](Vi4817PowerSettings& s) { s.setManualDac(code); });
}

void Vi4817PowerModuleControlImpl::setSplitDac(std::uint16_t code)
{
    change([code](Vi4817PowerSettings& s) { s.setManualDacHigh(code); });
}

void Vi4817PowerModuleControlImpl::setSplitDds(std::uint16_t code)
{
    change([code](Vi4817PowerSettings& s) { s.setManualDacDds(code); });
}

void Vi4817PowerModuleControlImpl::setAttenuationDb(double db)
{
    // A negative value also affects attenuationStep, which then reads 0.
    change([db](Vi4817PowerSettings& s) { s.setManualAttenuation(db); });
}

void Vi4817PowerModuleControlImpl::setAttenuationStep(std::uint16_t step)
{
    change([step](Vi4817PowerSettings& s) { s.setManualAttenuationSteps(step); });
}

void Vi4817PowerModuleControlImpl::enableDiscreteAttenuator(bool on)
{
    change([on](Vi4817PowerSettings& s) { s.setManualFlag(on ? 1 : 0); });
}

void Vi4817PowerModuleControlImpl::setSquarePatternStep(double db)
{
    change([db](Vi4817PowerSettings& s) { s.setPatternPeriod(db); });
}

void Vi4817PowerModuleControlImpl::setDdsCorrectionMode(vi4817::DdsCorrectionMode mode)
{
    change([mode](Vi4817PowerSettings& s) { s.setDdsCorrectionMode(static_cast<std::int32_t>(mode)); });
}

void Vi4817PowerModuleControlImpl::enableDdsCorrection(bool on)
{
    change([on](Vi4817PowerSettings& s) { s.setDdsCorrectionEnabled(on ? 1 : 0); });
}

void Vi4817PowerModuleControlImpl::assignPowerCalibrationTable(std::vector<std::uint8_t> table)
{
    // Uses onDevice directly, as change would pass only the settings and send the other
    // notification. The result of the assignment is dropped, so observers are notified even when
    // it reports a failure.
    onDevice([this, table = std::move(table)] {
        if (!m_module)
            return;
        (void)m_module->assignPowerCalibrationTable(table);
        notifySettingsChanged(*this);
    });
}

} // namespace sdk::service
