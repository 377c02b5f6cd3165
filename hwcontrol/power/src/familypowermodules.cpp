#include <sdk/devicespec.h>
#include <sdk/errorcategories.h>
#include <sdk/familycodes.h>
#include <sdk/familypowermodules.h>
#include <sdk/vi4817ddscompensation.h>
#include <sdk/vi4817registers.h>

#include <cmath>
#include <cstring>

namespace sdk {

asio::awaitable<std::error_code> FamilyPowerModule::readCalibration(IVnaBinaryMemory*)
{
    co_return makeGeneralErrorCode(5);
}

std::error_code FamilyPowerModule::writeConfiguration(std::ostream&) const
{
    return makeGeneralErrorCode(5);
}

std::error_code FamilyPowerModule::readConfiguration(std::istream&)
{
    return makeGeneralErrorCode(5);
}

asio::awaitable<std::error_code> VU371ReflectPowerModule::readConfiguration(IVnaFileMemory*)
{
    co_return makeGeneralErrorCode(5);
}

namespace {

double vu371TableFrequency(std::span<const std::uint8_t> table, std::size_t i)
{
    double f = 0;
    std::memcpy(&f, table.data() + i * VU371ReflectPowerModule::kPowerTableRecord, sizeof f);
    return f;
}

std::uint8_t vu371TableLevel(std::span<const std::uint8_t> table, std::size_t i)
{
    return table[i * VU371ReflectPowerModule::kPowerTableRecord + 8];
}

std::uint16_t vu371TableCode(std::span<const std::uint8_t> table, std::size_t i)
{
    const std::uint8_t* p = table.data() + i * VU371ReflectPowerModule::kPowerTableRecord + 9;
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

// The first record whose frequency is not below f (the record count when there is none).
std::size_t vu371TableLowerBound(std::span<const std::uint8_t> table, double f)
{
    std::size_t lo = 0;
    std::size_t hi = table.size() / VU371ReflectPowerModule::kPowerTableRecord;
    while (lo < hi) {
        const std::size_t mid = (lo + hi) / 2;
        if (vu371TableFrequency(table, mid) < f)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

} // namespace

VU371ReflectPowerModule::PointSettings VU371ReflectPowerModule::pointSettings(double frequency, double) const
{
    m_settingsChanged = false;
    m_newTable = false;
    if (m_settings.powerCodeMode >= 0 && m_settings.powerCodeMode <= 2)
        m_powerSource = m_settings.powerCodeMode;
    if (m_settings.dacCodeMode >= 0 && m_settings.dacCodeMode <= 2)
        m_dacSource = m_settings.dacCodeMode;

    const std::span<const std::uint8_t> table(m_powerTable);
    const std::size_t records = powerTableRecords();
    PointSettings p{63, 20, 0, 4095};
    switch (m_powerSource) {
    case 1:
        p.rfPower = m_settings.levelA;
        p.loPower = m_settings.levelB;
        break;
    case 2:
        if (records > 0) {
            const std::size_t at = vu371TableLowerBound(table, frequency);
            const bool exact = at < records && vu371TableFrequency(table, at) == frequency;
            p.rfPower = vu371TableLevel(table, exact || at == 0 ? std::min(at, records - 1) : at - 1);
        }
        break;
    default:
        if (frequency >= 0 && frequency <= 30e9)
            p.rfPower = 15;
        break;
    }
    if (m_dacSource == 1) {
        p.dacA = m_settings.dacLow;
        p.dacB = m_settings.dacHigh;
    } else if (m_dacSource == 2 && records > 0) {
        const std::size_t at = vu371TableLowerBound(table, frequency);
        double code = 0;
        if (at == records) {
            code = vu371TableCode(table, records - 1);
        } else if (at == 0 || vu371TableFrequency(table, at) == frequency) {
            code = vu371TableCode(table, at);
        } else {
            const double f0 = vu371TableFrequency(table, at - 1);
            const double f1 = vu371TableFrequency(table, at);
            const double t = f1 > f0 ? (frequency - f0) / (f1 - f0) : 0.0;
            code = std::lerp(double(vu371TableCode(table, at - 1)), double(vu371TableCode(table, at)), t);
        }
        const std::uint32_t pair = vu371DacPair(static_cast<std::uint16_t>(std::lround(code)));
        p.dacA = static_cast<std::uint16_t>(pair & 0xFFFF);
        p.dacB = static_cast<std::uint16_t>(pair >> 16);
    }
    return p;
}

std::error_code VU371ReflectPowerModule::assignPowerTable(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() % kPowerTableRecord != 0)
        return std::make_error_code(std::errc::invalid_argument);
    m_powerTable.assign(bytes.begin(), bytes.end());
    m_newTable = true;
    return {};
}

std::error_code VU371ReflectPowerModule::assignReceiverCorrectionTable(std::span<const std::uint8_t>)
{
    return std::make_error_code(std::errc::operation_not_supported);
}

std::uint16_t VU371ReflectPowerModule::dataFlags() const
{
    return static_cast<std::uint16_t>((m_systemTerms ? SystemTermsHeld : 0) | receiverCorrectionFlag());
}

void VU371ReflectPowerModule::setSystemTerms(corrections::TermsCorrection terms)
{
    m_systemTerms = std::move(terms);
}

Vi4817PowerModule::Vi4817PowerModule(std::shared_ptr<IVi4817DdsDetector::IWatcher> watcher)
    : m_watcher(std::move(watcher))
{
    if (m_watcher)
        m_watcher->addObserver(this);
}

Vi4817PowerModule::Vi4817PowerModule(IVi4817DdsDetector* detector)
    : Vi4817PowerModule(detector ? detector->watcher() : nullptr)
{
    m_detector = detector;
}

PowerCodes Vi4817PowerModule::sourceCodes(int port, double f, double) const
{
    if (port != 0)
        return {};
    m_settings.clearChanged();
    m_changed = false;
    // The codes of the factory power tables, which are not read yet.
    const std::uint16_t tableDac = 0;
    const std::uint16_t tableLevel = 0;
    const bool tableFlag = false;
    const bool below = m_detector && m_detector->isBelow(f);

    std::uint16_t dac = tableDac;
    switch (m_settings.dacMode()) {
    case 1:
        dac = m_settings.manualDac();
        break;
    case 2:
        dac = below ? m_settings.manualDacDds() : m_settings.manualDacHigh();
        break;
    case 3:
        if (m_assignedTable)
            dac = vi4817::powerTableInterpolate(*m_assignedTable, f).dac;
        break;
    default:
        break;
    }
    std::uint16_t level = tableLevel;
    switch (m_settings.levelMode()) {
    case 1:
        level = vi4817::attenuatorBits(m_settings.pattern().ramp(f));
        break;
    case 2:
        level = vi4817::attenuatorBits(m_settings.pattern().square(f));
        break;
    case 3:
        if (m_assignedTable)
            level = vi4817::powerTableInterpolate(*m_assignedTable, f).attenuatorBits;
        break;
    case 4:
        level = vi4817::attenuatorBits(m_settings.manualAttenuation());
        break;
    default:
        break;
    }
    bool flag = tableFlag;
    if (m_settings.flagMode() == 1)
        flag = m_settings.manualFlag() != 0;
    else if (m_settings.flagMode() == 2 && m_assignedTable)
        flag = vi4817::powerTableStep(*m_assignedTable, f) != 0;
    vi4817::setBit15(level, flag);

    const bool compensate = below && (m_settings.ddsCorrectionMode() == 0 ||
                                      (m_settings.ddsCorrectionMode() == 1 && m_settings.ddsCorrectionEnabled()));
    if (compensate)
        dac = static_cast<std::uint16_t>(vi4817::ddsCompensatedLevel(std::uint32_t(dac) << 16, f) >> 16);
    return {static_cast<std::int16_t>(level), static_cast<std::int16_t>(dac)};
}

Vi4817PowerModule::~Vi4817PowerModule()
{
    if (m_watcher)
        m_watcher->removeObserver(this);
}

asio::awaitable<std::error_code> Vi4817PowerModule::readConfiguration(IVnaFileMemory*)
{
    co_return makeGeneralErrorCode(5);
}

std::error_code Vi4817PowerModule::assignPowerCalibrationTable(std::span<const std::uint8_t> bytes)
{
    m_changed = true;
    if (bytes.empty()) {
        m_assignedTable.reset();
        return {};
    }
    auto table = vi4817::parsePowerTable(bytes);
    if (!table)
        return std::make_error_code(std::errc::invalid_argument);
    m_assignedTable = std::move(table);
    return {};
}

template class ZE3146PowerModule<4>;
template class ZE3146PowerModule<6>;
template class ZE3146PowerModule<8>;
template class ZE3146PowerModule<10>;
template class ZE3146PowerModule<12>;
template class ZE3146PowerModule<14>;
template class ZE3146PowerModule<16>;

} // namespace sdk
