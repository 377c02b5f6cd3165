/*
 * Passes power settings between callers and an OlpPowerModule, with the access done on the
 * control's executor. Getters go through read and setters through write, each handing over a small
 * lambda that touches the settings. After a setter has run, write asks the module whether anything
 * is changed and, if so, sends the settings notice. Without a module, getters return a zero value
 * and setters do nothing.
 */
#include <sdk/executesync.h>
#include <sdk/fy/olppowersettings.h>
#include <sdk/olppowercontrol.h>
#include <sdk/servicenotify.h>

namespace sdk::service {

// Both pointers are kept as given and not owned, so their targets must outlive the control. The
// module may be null, as read and write test for it.
OlpPowerControlImpl::OlpPowerControlImpl(asio::any_io_executor executor, const StopMeasureHandle* notifier,
                                         OlpPowerModule* module)
    : m_executor(std::move(executor)), m_notifier(notifier), m_module(module)
{}

// The result type is that of the lambda passed in, so a getter sets its type by what its lambda
// returns.
template <typename Read> auto OlpPowerControlImpl::read(Read read) const
{
    // Inside this lambda the parameter hides the method of the same name, so read(...) calls the
    // passed lambda and does not recurse.
    return executeSync(m_executor, weak_from_this(), [this, read] {
        using Value = std::invoke_result_t<Read, const OlpPowerSettings&>;
        // The const view selects the const powerSettings, so a getter can't alter the settings.
        // With no module, Value{} is 0, false or the enum value 0, which the caller can't tell
        // from a real zero.
        return m_module ? read(std::as_const(*m_module).powerSettings()) : Value{};
    });
}

// Change and notice run in one piece of work on the executor, so a setter's notice is sent before
// the setter returns.
template <typename Write> void OlpPowerControlImpl::write(Write write)
{
    // The captured copy is const in here, so a lambda marked mutable would not compile as a
    // setter.
    executeSync(m_executor, weak_from_this(), [this, write] {
        if (!m_module)
            return;
        write(m_module->powerSettings());
        // Also after a write that changed nothing: a change no point has used yet is reported again.
        if (m_module->isChanged())
            notifySettingsChanged(*this);
    });
}

std::uint8_t OlpPowerControlImpl::loPower() const
{
    return read([](const OlpPowerSettings& s) { return s.loPower(); });
}

std::uint8_t OlpPowerControlImpl::rfPower() const
{
    return read([](const OlpPowerSettings& s) { return s.rfPower(); });
}

// The code is handed on unchecked; minPowerCode and maxPowerCode tell the caller the range.
void OlpPowerControlImpl::setLoPower(std::uint8_t code)
{
    write([code](OlpPowerSettings& s) { s.setLoPower(code); });
}

void OlpPowerControlImpl::setRfPower(std::uint8_t code)
{
    write([code](OlpPowerSettings& s) { s.setRfPower(code); });
}

std::uint8_t OlpPowerControlImpl::minPowerCode() const
{
    // The cast narrows to one byte, so a limit above 255 would lose its upper bits.
    return read([](const OlpPowerSettings& s) { return static_cast<std::uint8_t>(s.minPowerCode()); });
}

std::uint8_t OlpPowerControlImpl::maxPowerCode() const
{
    return read([](const OlpPowerSettings& s) { return static_cast<std::uint8_t>(s.maxPowerCode()); });
}

void OlpPowerControlImpl::setSyntPowerMode(std::int32_t mode)
{
    write([mode](OlpPowerSettings& s) { s.setSyntPowerMode(mode); });
}

std::int32_t OlpPowerControlImpl::syntPowerMode() const
{
    // The cast fixes the lambda's return type, and with it the type that read returns, whatever
    // type the settings use.
    return read([](const OlpPowerSettings& s) { return std::int32_t(s.syntPowerMode()); });
}

void OlpPowerControlImpl::setAttenuationMode(std::int32_t mode)
{
    write([mode](OlpPowerSettings& s) { s.setAttenuationMode(mode); });
}

std::int32_t OlpPowerControlImpl::attenuationMode() const
{
    return read([](const OlpPowerSettings& s) { return std::int32_t(s.attenuationMode()); });
}

void OlpPowerControlImpl::setAttenuationStep(std::int32_t step)
{
    // The setter's result is dropped on purpose by the void cast, so the caller learns nothing
    // from this call; attenuationStep gives the step in force.
    write([step](OlpPowerSettings& s) { (void)s.setAttenuationStep(step); });
}

std::int32_t OlpPowerControlImpl::attenuationStep() const
{
    return read([](const OlpPowerSettings& s) { return std::int32_t(s.attenuationStep()); });
}

// The settings take this mode as a plain int, so the enum is cast on the way in and back on the
// way out.
void OlpPowerControlImpl::setStepAttenuatorMode(fy::StepAttenuatorMode mode)
{
    write([mode](OlpPowerSettings& s) { s.setStepAttenuatorMode(static_cast<int>(mode)); });
}

fy::StepAttenuatorMode OlpPowerControlImpl::stepAttenuatorMode() const
{
    // The conversion has no range check: a number without a named enumerator comes back as an
    // unnamed enum value.
    return read([](const OlpPowerSettings& s) { return fy::StepAttenuatorMode(s.stepAttenuatorMode()); });
}

std::int32_t OlpPowerControlImpl::defaultAttenuationStep() const
{
    return read([](const OlpPowerSettings& s) { return std::int32_t(s.defaultAttenuationStep()); });
}

void OlpPowerControlImpl::enableDiscreteAttenuator(bool on)
{
    write([on](OlpPowerSettings& s) { s.enableDiscreteAttenuator(on); });
}

bool OlpPowerControlImpl::discreteAttenuatorEnabled() const
{
    return read([](const OlpPowerSettings& s) { return s.discreteAttenuatorEnabled(); });
}

void OlpPowerControlImpl::setDiscreteAttenuatorMode(fy::DiscreteAttenuatorMode mode)
{
    write([mode](OlpPowerSettings& s) { s.setDiscreteAttenuatorMode(static_cast<int>(mode)); });
}

fy::DiscreteAttenuatorMode OlpPowerControlImpl::discreteAttenuatorMode() const
{
    // Without a module this gives the enumerator whose value is 0, from the Value{} in read.
    return read([](const OlpPowerSettings& s) { return fy::DiscreteAttenuatorMode(s.discreteAttenuatorMode()); });
}

void OlpPowerControlImpl::setCommonAttenuationMode(fy::CommonAttenuationMode mode)
{
    write([mode](OlpPowerSettings& s) { s.setCommonAttenuationMode(static_cast<int>(mode)); });
}

fy::CommonAttenuationMode OlpPowerControlImpl::commonAttenuationMode() const
{
    return read([](const OlpPowerSettings& s) { return fy::CommonAttenuationMode(s.commonAttenuationMode()); });
}

void OlpPowerControlImpl::setCommonAttenuationStep(std::int32_t step)
{
    write([step](OlpPowerSettings& s) { s.setCommonAttenuationStep(step); });
}

std::int32_t OlpPowerControlImpl::commonAttenuationStep() const
{
    return read([](const OlpPowerSettings& s) { return std::int32_t(s.commonAttenuationStep()); });
}

void OlpPowerControlImpl::setAmpTPort2(fy::AmpADA4896_2 gain)
{
    // The gain is stored as one byte, so the enum's values have to fit in 0 to 255.
    write([gain](OlpPowerSettings& s) { s.setAmpTPort2(static_cast<std::uint8_t>(gain)); });
}

fy::AmpADA4896_2 OlpPowerControlImpl::ampTPort2() const
{
    return read([](const OlpPowerSettings& s) { return fy::AmpADA4896_2(s.ampTPort2()); });
}

void OlpPowerControlImpl::setAmpRPort1(fy::AmpADA4896_2 gain)
{
    write([gain](OlpPowerSettings& s) { s.setAmpRPort1(static_cast<std::uint8_t>(gain)); });
}

fy::AmpADA4896_2 OlpPowerControlImpl::ampRPort1() const
{
    return read([](const OlpPowerSettings& s) { return fy::AmpADA4896_2(s.ampRPort1()); });
}

void OlpPowerControlImpl::setAmpTPort1(fy::AmpADA4896_2 gain)
{
    write([gain](OlpPowerSettings& s) { s.setAmpTPort1(static_cast<std::uint8_t>(gain)); });
}

fy::AmpADA4896_2 OlpPowerControlImpl::ampTPort1() const
{
    return read([](const OlpPowerSettings& s) { return fy::AmpADA4896_2(s.ampTPort1()); });
}

void OlpPowerControlImpl::setRfPowerCodes(const std::vector<std::uint8_t>& codes)
{
    // The caller's vector is copied before the work is handed over.
    write([codes](OlpPowerSettings& s) { s.setRfPowerCodes(codes); });
}

void OlpPowerControlImpl::setLoPowerCodes(const std::vector<std::uint8_t>& codes)
{
    // Captured by value, as the reference belongs to the caller. The lambda is copied again into
    // the work that write hands over, and the vector with it.
    write([codes](OlpPowerSettings& s) { s.setLoPowerCodes(codes); });
}

void OlpPowerControlImpl::reset()
{
    // Runs through write like the setters, so a reset that leaves the module changed is reported
    // too.
    write([](OlpPowerSettings& s) { s.reset(); });
}

} // namespace sdk::service
