/*
 * Reads and writes the power, DAC and gain settings of the VU371 reflect power module through the
 * device executor. Getters of module fields copy from settings() and give 0 without a module;
 * their setters write through changeSettings() and then call notifyIfPowerChanged(), or do nothing
 * without a module. The DAC mode and the union code are kept in this object instead. A union code
 * reaches the module as two halves, through setDacA() and setDacB().
 */
#include <sdk/executesync.h>
#include <sdk/familycodes.h>
#include <sdk/familypowermodules.h>
#include <sdk/servicenotify.h>
#include <sdk/vu371powercontrol.h>

namespace sdk::service {

using PowerSettings = VU371ReflectPowerModule::Settings;

// The module is held by plain pointer and may be null, which is why the work that uses it tests it
// first.
VU371PowerControlImpl::VU371PowerControlImpl(asio::any_io_executor executor, const StopMeasureHandle* notifier,
                                             VU371ReflectPowerModule* module)
    : m_executor(std::move(executor)), m_notifier(notifier), m_module(module)
{}

template <typename Work> auto VU371PowerControlImpl::onDevice(Work&& work) const
{
    // The object has to be owned by a shared_ptr, since otherwise weak_from_this() gives an empty
    // pointer.
    return executeSync(m_executor, weak_from_this(), std::forward<Work>(work));
}

namespace {

// Reads one settings field on the device thread (a default without a module).
template <typename Value, typename Read>
Value readPowerSetting(const VU371ReflectPowerModule* module, Read read)
{
    return module ? read(module->settings()) : Value{};
}

} // namespace

IWD371PowerControl::ControlMode VU371PowerControlImpl::powerControlMode() const
{
    return onDevice([this] {
        // The stored integer is cast to the enum without a check, so a value outside the named
        // modes comes back unchanged. Without a module the mode is the one of value 0.
        return readPowerSetting<ControlMode>(m_module,
                                             [](const PowerSettings& s) { return ControlMode(s.powerCodeMode); });
    });
}

void VU371PowerControlImpl::setPowerControlMode(ControlMode mode)
{
    onDevice([this, mode] {
        if (!m_module)
            return;
        // The module keeps the mode as a 32-bit integer, and the cast in powerControlMode()
        // reverses this one.
        m_module->changeSettings().powerCodeMode = static_cast<std::int32_t>(mode);
        notifyIfPowerChanged(*this);
    });
}

std::uint8_t VU371PowerControlImpl::loPower() const
{
    // The LO level is held in levelB and the RF level in levelA; getter and setter must keep to
    // the same field.
    return onDevice(
        [this] { return readPowerSetting<std::uint8_t>(m_module, [](const PowerSettings& s) { return s.levelB; }); });
}

void VU371PowerControlImpl::setLoPower(std::uint8_t value)
{
    onDevice([this, value] {
        if (!m_module)
            return;
        m_module->changeSettings().levelB = value;
        notifyIfPowerChanged(*this);
    });
}

std::uint8_t VU371PowerControlImpl::rfPower() const
{
    return onDevice(
        [this] { return readPowerSetting<std::uint8_t>(m_module, [](const PowerSettings& s) { return s.levelA; }); });
}

void VU371PowerControlImpl::setRfPower(std::uint8_t value)
{
    onDevice([this, value] {
        if (!m_module)
            return;
        m_module->changeSettings().levelA = value;
        notifyIfPowerChanged(*this);
    });
}

IWD371PowerControl::ControlMode VU371PowerControlImpl::dacControlMode() const
{
    return onDevice([this] {
        return readPowerSetting<ControlMode>(m_module,
                                             [](const PowerSettings& s) { return ControlMode(s.dacCodeMode); });
    });
}

void VU371PowerControlImpl::setDacControlMode(ControlMode mode)
{
    onDevice([this, mode] {
        if (!m_module)
            return;
        m_module->changeSettings().dacCodeMode = static_cast<std::int32_t>(mode);
        notifyIfPowerChanged(*this);
    });
}

IWD371PowerControl::DacMode VU371PowerControlImpl::dacMode() const
{
    // Comes from this object and not from the module, so it is available without a module too.
    return onDevice([this] { return m_dacMode; });
}

void VU371PowerControlImpl::setDacMode(DacMode mode)
{
    onDevice([this, mode] {
        m_dacMode = mode;
        // Entering Union mode writes the remembered code again, replacing whatever setDacA() or
        // setDacB() put into the two fields. Other modes leave both fields as they are.
        if (mode == DacMode::Union)
            setUnionDac(m_unionDac);
    });
}

std::uint16_t VU371PowerControlImpl::unionDac() const
{
    // Gives the last code passed to setUnionDac(); later calls of setDacA() or setDacB() do not
    // alter it.
    return onDevice([this] { return m_unionDac; });
}

// This is the 16-bit overload. An argument of type std::uint32_t selects the other one, which
// returns an error code and sets nothing.
void VU371PowerControlImpl::setUnionDac(std::uint16_t code)
{
    onDevice([this, code] {
        // Remembered before the module is touched, so the code is kept even without a module and
        // setDacMode() can apply it later.
        m_unionDac = code;
        const std::uint32_t pair = vu371DacPair(code);
        // The low 16 bits go to DAC A and the high 16 bits to DAC B: a pair of 0x00120034 gives
        // 0x0034 and 0x0012. Both setters enter onDevice() again from work already running there,
        // so executeSync() has to accept nested calls. Each setter also makes its own notification
        // check.
        setDacA(static_cast<std::uint16_t>(pair & 0xFFFF));
        setDacB(static_cast<std::uint16_t>(pair >> 16));
    });
}

std::uint16_t VU371PowerControlImpl::dacA() const
{
    return onDevice(
        [this] { return readPowerSetting<std::uint16_t>(m_module, [](const PowerSettings& s) { return s.dacLow; }); });
}

void VU371PowerControlImpl::setDacA(std::uint16_t value)
{
    onDevice([this, value] {
        if (!m_module)
            return;
        m_module->changeSettings().dacLow = value;
        notifyIfPowerChanged(*this);
    });
}

std::uint16_t VU371PowerControlImpl::dacB() const
{
    return onDevice([this] {
        return readPowerSetting<std::uint16_t>(m_module, [](const PowerSettings& s) { return s.dacHigh; });
    });
}

void VU371PowerControlImpl::setDacB(std::uint16_t value)
{
    onDevice([this, value] {
        if (!m_module)
            return;
        m_module->changeSettings().dacHigh = value;
        notifyIfPowerChanged(*this);
    });
}

std::uint8_t VU371PowerControlImpl::referenceGain() const
{
    return onDevice([this] {
        // The reference gain is held in attenuatorA and the signal gain in attenuatorB.
        return readPowerSetting<std::uint8_t>(m_module, [](const PowerSettings& s) { return s.attenuatorA; });
    });
}

void VU371PowerControlImpl::setReferenceGain(std::uint8_t value)
{
    onDevice([this, value] {
        if (!m_module)
            return;
        m_module->changeSettings().attenuatorA = value;
        notifyIfPowerChanged(*this);
    });
}

std::uint8_t VU371PowerControlImpl::signalGain() const
{
    return onDevice([this] {
        return readPowerSetting<std::uint8_t>(m_module, [](const PowerSettings& s) { return s.attenuatorB; });
    });
}

void VU371PowerControlImpl::setSignalGain(std::uint8_t value)
{
    onDevice([this, value] {
        if (!m_module)
            return;
        m_module->changeSettings().attenuatorB = value;
        notifyIfPowerChanged(*this);
    });
}

void VU371PowerControlImpl::assignReceiverCorrectionTable(std::vector<std::uint8_t> table)
{
    // The table is moved into the work, which avoids a second copy of the bytes. The result of the
    // assignment is dropped, and the notification check follows whatever it was.
    onDevice([this, table = std::move(table)] {
        if (!m_module)
            return;
        (void)m_module->assignReceiverCorrectionTable(table);
        notifyIfPowerChanged(*this);
    });
}

void VU371PowerControlImpl::assignPowerCalibrationTable(std::vector<std::uint8_t> table)
{
    // Same path as the receiver correction table, but the bytes go to the module's power table.
    onDevice([this, table = std::move(table)] {
        if (!m_module)
            return;
        (void)m_module->assignPowerTable(table);
        notifyIfPowerChanged(*this);
    });
}

} // namespace sdk::service
