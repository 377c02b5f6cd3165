/*
 * Turns a requested frequency and power into hardware codes for two device families, VU371 and
 * Vi4817, and supplies the correction terms that go with them. A module is filled by
 * readConfiguration from file memory, by a raw table passed to assignPowerCalibrationTable, or by
 * setSystemTerms; these mark it as changed. pointSettings and sourceCodes then choose, by the
 * modes in the settings, between calibration data, manual values and the assigned table. The scale
 * and term getters fall back to neutral values when their data are absent, so a module without
 * calibration still answers.
 */
#include <sdk/devicespec.h>
#include <sdk/errorcategories.h>
#include <sdk/familycodes.h>
#include <sdk/familypowermodules.h>
#include <sdk/ifswcorrections.h>
#include <sdk/onepathcorrections.h>
#include <sdk/powercorrectors.h>
#include <sdk/receivercorrections.h>
#include <sdk/systemterms.h>
#include <sdk/vi4817ddscompensation.h>
#include <sdk/vi4817registers.h>

#include <algorithm>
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


asio::awaitable<std::error_code> VU371ReflectPowerModule::readCalibration(IVnaBinaryMemory*)
{
    co_return std::make_error_code(std::errc::operation_not_supported);
}

// Reports success with nothing written, so a stream carries no state of this module; its data come
// through the file memory overload of readConfiguration.
std::error_code VU371ReflectPowerModule::writeConfiguration(std::ostream&) const
{
    return {};
}

std::error_code VU371ReflectPowerModule::readConfiguration(std::istream&)
{
    return {};
}

// Reads three independent data sets. A failed one is cleared and the next is still tried, so the
// module may end up partly filled although an error is returned; with several failures the last
// error is the one reported.
asio::awaitable<std::error_code> VU371ReflectPowerModule::readConfiguration(IVnaFileMemory* memory)
{
    // Set before any read, so a failed load is also picked up as a change: it may have cleared
    // data that were in use.
    m_dirty = true;
    if (!memory) {
        setReceiverCorrection(std::nullopt);
        m_powerCalibration.reset();
        m_systemTermsFile.reset();
        co_return makeGeneralErrorCode(5);
    }
    std::error_code result;
    if (auto receivers = co_await corrections::io::readPortCorrectionFiles(memory)) {
        setReceiverCorrection(corrections::io::PortCorrectionTables::create(std::move(*receivers)));
        // The files can be read and still not form valid tables; the stored correction is then
        // empty, and that is reported as an invalid argument.
        if (!receiverCorrection())
            result = std::make_error_code(std::errc::invalid_argument);
    } else {
        setReceiverCorrection(std::nullopt);
        result = receivers.error();
    }
    auto table = co_await vu371::readPowerCalibrationFile(memory);
    if (table) {
        m_powerCalibration = std::move(*table);
    } else {
        m_powerCalibration.reset();
        result = table.error();
    }
    if (auto terms = co_await corrections::io::readSystemTermsFile(memory)) {
        m_systemTermsFile = std::make_shared<const corrections::io::SystemTerms>(std::move(*terms));
    } else {
        m_systemTermsFile.reset();
        result = terms.error();
    }
    co_return result;
}

// Starts from the terms of an ideal port, er = 1 and ed = es = 0, and replaces them when the
// system terms cover f. The record's order is ed, er, es, which differs from the parameter order.
void VU371ReflectPowerModule::portTerms(int port, double f, std::complex<double>& er, std::complex<double>& ed,
                                        std::complex<double>& es) const
{
    er = 1.0;
    ed = 0.0;
    es = 0.0;
    if (port != 0 || !m_systemTermsFile)
        return;
    if (const auto terms = m_systemTermsFile->termsAt(0, f)) {
        ed = (*terms)[0];
        er = (*terms)[1];
        es = (*terms)[2];
    }
}

double VU371ReflectPowerModule::referenceScale(int port, double f) const
{
    if (port != 0 || !receiverCorrection())
        return 1.0;
    return receiverCorrection()->valueAt(0, f).value_or(1.0);
}

// Combines the receiver scale with er; ed and es are fetched because portTerms fills the three
// together, and are then dropped.
std::complex<double> VU371ReflectPowerModule::testFactor(int port, double f) const
{
    if (port != 0)
        return 1.0;
    std::complex<double> er;
    std::complex<double> ed;
    std::complex<double> es;
    portTerms(0, f, er, ed, es);
    return reflectTestFactor(referenceScale(0, f), er);
}

PowerModuleCorrections VU371ReflectPowerModule::portCorrections(const IStimulus& stimulus, bool apply) const
{
    return reflectPortCorrections(*this, stimulus, apply);
}

// Takes packed records of 11 bytes: the frequency in bytes 0 to 7, rfPower in byte 8 and unionDac
// in bytes 9 and 10, low byte first. So 22 bytes make two points, and the bytes 0x34 0x12 read as
// 0x1234. An empty span passes the length test and clears the table; a broken length leaves the
// old one in place.
std::error_code VU371ReflectPowerModule::assignPowerCalibrationTable(std::span<const std::uint8_t> bytes)
{
    constexpr std::size_t kPointSize = 11;
    if (bytes.size() % kPointSize != 0)
        return std::make_error_code(std::errc::invalid_argument);
    std::vector<AssignedPowerPoint> points(bytes.size() / kPointSize);
    for (std::size_t i = 0; i < points.size(); ++i) {
        const std::uint8_t* at = bytes.data() + i * kPointSize;
        // Copied bytewise because a record starts at a multiple of 11, where a double is not
        // generally aligned.
        std::memcpy(&points[i].frequency, at, 8);
        points[i].rfPower = at[8];
        points[i].unionDac = static_cast<std::uint16_t>(at[9] | at[10] << 8);
    }
    m_assignedTable = std::move(points);
    m_dirty = true;
    return {};
}

namespace {

// The tolerance is absolute. From 512 upward neighbouring doubles lie more than 1e-13 apart, so
// there the test amounts to plain equality.
bool vu371SameFrequency(double a, double b)
{
    return std::abs(a - b) <= 1e-13;
}

// The assigned point for f: of equal frequency, the last above the table, the first at or below it, else the
// point just below f.
std::size_t vu371AssignedIndex(const std::vector<VU371ReflectPowerModule::AssignedPowerPoint>& t, double f)
{
    // The match is looked for before the range tests, so the order of the points decides between
    // duplicates. The steps below need a table that is not empty and has ascending frequencies;
    // the caller tests for the former.
    for (std::size_t i = 0; i < t.size(); ++i)
        if (vu371SameFrequency(t[i].frequency, f))
            return i;
    if (f > t.back().frequency)
        return t.size() - 1;
    if (f <= t.front().frequency)
        return 0;
    std::size_t i = 0;
    while (i + 1 < t.size() && t[i + 1].frequency < f)
        ++i;
    return i;
}

// Interpolates linearly between the neighbouring points and holds the end codes outside the table.
// With codes 1000 at frequency 100 and 3000 at 200, f = 150 gives u = 0.5 and 2000.
double vu371AssignedDac(const std::vector<VU371ReflectPowerModule::AssignedPowerPoint>& t, double f)
{
    for (const auto& p : t)
        if (vu371SameFrequency(p.frequency, f))
            return p.unionDac;
    if (f <= t.front().frequency)
        return t.front().unionDac;
    if (f >= t.back().frequency)
        return t.back().unionDac;
    // The returns above leave an f strictly between the first and last frequency, so the loop
    // stops at a point that still has a successor and t[i + 1] exists.
    std::size_t i = 0;
    while (i + 1 < t.size() && t[i + 1].frequency < f)
        ++i;
    const auto& a = t[i];
    const auto& b = t[i + 1];
    // Two points of equal frequency would divide by zero; the lower point's code is used for them.
    const double span = b.frequency - a.frequency;
    const double u = span > 0 ? (f - a.frequency) / span : 0.0;
    return a.unionDac + u * (double(b.unionDac) - a.unionDac);
}

// Rounds and limits the code to 12 bits before vu371DacPair turns it into two 16-bit words, the
// low one for dacA and the high one for dacB.
void vu371PutPair(VU371ReflectPowerModule::PointSettings& p, double code)
{
    const auto c = static_cast<std::uint16_t>(std::clamp(std::round(code), 0.0, 4095.0));
    const std::uint32_t pair = vu371DacPair(c);
    p.dacA = static_cast<std::uint16_t>(pair & 0xFFFF);
    p.dacB = static_cast<std::uint16_t>(pair >> 16);
}

} // namespace

// Although const, this applies pending setting changes: it clears the change marks and updates the
// remembered sources. A mode outside 0 to 2 leaves the source chosen earlier in force.
VU371ReflectPowerModule::PointSettings VU371ReflectPowerModule::pointSettings(double frequency, double power) const
{
    if (hasPendingChanges()) {
        m_settingsChanged = false;
        m_dirty = false;
        if (m_settings.powerCodeMode >= 0 && m_settings.powerCodeMode <= 2)
            m_powerSource = m_settings.powerCodeMode;
        // Without the power table the DAC words come from the settings, whatever dacCodeMode says.
        if (!m_powerTableEnabled)
            m_dacSource = 1;
        else if (m_settings.dacCodeMode >= 0 && m_settings.dacCodeMode <= 2)
            m_dacSource = m_settings.dacCodeMode;
    }
    // These defaults stay wherever the chosen source has no data, for example source 2 with an
    // empty assigned table. That source sets rfPower alone, so loPower keeps its default there
    // too.
    PointSettings p{63, 20, 0, 4095};
    switch (m_powerSource) {
    case 0: {
        const BandCode band = vu371BandCode(frequency);
        p.rfPower = band.code;
        p.loPower = band.extra;
        break;
    }
    case 1:
        p.rfPower = m_settings.levelA;
        p.loPower = m_settings.levelB;
        break;
    case 2:
        if (!m_assignedTable.empty())
            p.rfPower = m_assignedTable[vu371AssignedIndex(m_assignedTable, frequency)].rfPower;
        break;
    default:
        break;
    }
    if (m_dacSource == 1) {
        p.dacA = m_settings.dacLow;
        p.dacB = m_settings.dacHigh;
    } else if (m_dacSource == 0 && m_powerCalibration) {
        // Truncated first, so that the rounding in vu371PutPair cannot lift a calibrated code; the
        // interpolated code of the assigned table below is rounded instead.
        vu371PutPair(p, std::trunc(static_cast<double>(m_powerCalibration->dacCode(frequency, power))));
    } else if (m_dacSource == 2 && !m_assignedTable.empty()) {
        vu371PutPair(p, vu371AssignedDac(m_assignedTable, frequency));
    }
    return p;
}

std::error_code VU371ReflectPowerModule::assignReceiverCorrectionTable(std::span<const std::uint8_t>)
{
    return std::make_error_code(std::errc::operation_not_supported);
}

std::uint16_t VU371ReflectPowerModule::dataFlags() const
{
    return static_cast<std::uint16_t>((m_systemTermsFile ? SystemTermsHeld : 0) |
                                      (m_powerCalibration ? PowerCalibrationHeld : 0) | receiverCorrectionFlag());
}

void VU371ReflectPowerModule::setSystemTerms(corrections::io::SystemTerms terms)
{
    m_systemTermsFile = std::make_shared<const corrections::io::SystemTerms>(std::move(terms));
    m_dirty = true;
}

// Registers this object with the watcher, and the destructor takes it off again. The shared
// pointer keeps the watcher alive until then.
Vi4817PowerModule::Vi4817PowerModule(std::shared_ptr<IVi4817DdsDetector::IWatcher> watcher)
    : m_watcher(std::move(watcher))
{
    if (m_watcher)
        m_watcher->addObserver(this);
}

// Delegates, so registration is already done when the detector is stored; a null detector gives no
// watcher and no registration. The detector is needed again by sourceCodes.
Vi4817PowerModule::Vi4817PowerModule(IVi4817DdsDetector* detector)
    : Vi4817PowerModule(detector ? detector->watcher() : nullptr)
{
    m_detector = detector;
}

// Settles three things in turn, the DAC word, the level word and its bit 15, each from its own
// mode, with the factory table's value as the fallback. The result holds the level first and the
// DAC word second. Ports other than 0 get empty codes and leave the change marks alone.
PowerCodes Vi4817PowerModule::sourceCodes(int port, double f, double power) const
{
    if (port != 0)
        return {};
    m_settings.clearChanged();
    m_changed = false;
    // The codes of the factory power tables: the port's DAC word and level step (above 60 the discrete
    // attenuator); 0 without tables.
    std::uint16_t tableDac = 0;
    std::uint16_t tableLevel = 0;
    bool tableFlag = false;
    if (m_powerCalibration && m_powerTableEnabled) {
        if (const auto setting = m_powerCalibration->correct(0, f, power)) {
            const auto split = vi4817::splitLevelStep(setting->setting);
            // Codes and steps that do not fit 16 bits become 0 instead of wrapping. A step counts
            // as 0.5 of attenuation, so step 7 asks attenuatorBits for 3.5.
            tableDac = setting->code >= 0 && setting->code <= 65535 ? static_cast<std::uint16_t>(setting->code) : 0;
            tableLevel = vi4817::attenuatorBits(split.step >= 0 && split.step <= 65535 ? split.step * 0.5 : 0.0);
            tableFlag = split.discrete;
        }
    }
    const bool below = m_detector && m_detector->isBelow(f);

    std::uint16_t dac = tableDac;
    switch (m_settings.dacMode()) {
    case 1:
        dac = m_settings.manualDac();
        break;
    case 2:
        dac = below ? m_settings.manualDacDds() : m_settings.manualDacHigh();
        break;
    // Without an assigned table the value from the factory table stays, and the level and flag
    // modes below do the same.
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
    // Comes after the level is chosen because the modes above replace the whole word.
    vi4817::setBit15(level, flag);

    // Applies below the detector's limit, whichever source gave the DAC word: mode 0 compensates
    // there unconditionally, mode 1 when enabled, other modes do not.
    const bool compensate = below && (m_settings.ddsCorrectionMode() == 0 ||
                                      (m_settings.ddsCorrectionMode() == 1 && m_settings.ddsCorrectionEnabled()));
    // The compensation works on a 32-bit level, so the DAC word goes into its upper half and the
    // lower half of the result is dropped.
    if (compensate)
        dac = static_cast<std::uint16_t>(vi4817::ddsCompensatedLevel(std::uint32_t(dac) << 16, f) >> 16);
    // The casts keep the bit pattern, so a word above 32767 appears negative: 0xC000 becomes
    // -16384.
    return {static_cast<std::int16_t>(level), static_cast<std::int16_t>(dac)};
}

// The watcher is shared and may outlive this module, so it must not keep a pointer to it.
Vi4817PowerModule::~Vi4817PowerModule()
{
    if (m_watcher)
        m_watcher->removeObserver(this);
}

// Drops the four data sets first, so after a failure none from an earlier load remains. The reads
// are independent, and a later error replaces an earlier one.
asio::awaitable<std::error_code> Vi4817PowerModule::readConfiguration(IVnaFileMemory* memory)
{
    m_changed = true;
    m_receiverCorrections.reset();
    m_powerCalibration.reset();
    m_systemTerms.reset();
    m_ifSwitchCorrections.reset();
    if (!memory)
        co_return makeGeneralErrorCode(5);
    std::error_code result;
    if (auto receivers = co_await corrections::io::readPortCorrectionFiles(memory)) {
        if (auto tables = corrections::io::PortCorrectionTables::create(std::move(*receivers)))
            m_receiverCorrections =
                std::make_shared<const corrections::io::PortCorrectionTables>(std::move(*tables));
        else
            result = std::make_error_code(std::errc::invalid_argument);
    } else {
        result = receivers.error();
    }
    if (auto powers = co_await corrections::io::readPortPowerCorrectionFiles(memory))
        m_powerCalibration = std::make_shared<const corrections::io::PortPowerCorrectors>(std::move(*powers));
    else
        result = powers.error();
    if (auto terms = co_await corrections::io::readSystemTermsFile(memory))
        m_systemTerms = std::make_shared<const corrections::io::SystemTerms>(std::move(*terms));
    else
        result = terms.error();
    if (auto ifsw = co_await readIfswCorrections(*memory))
        m_ifSwitchCorrections = std::make_shared<const IfswCorrections>(std::move(*ifsw));
    else
        result = ifsw.error();
    co_return result;
}

// Succeeds without touching the memory; this module's calibration comes through readConfiguration
// from file memory.
asio::awaitable<std::error_code> Vi4817PowerModule::readCalibration(IVnaBinaryMemory*)
{
    co_return std::error_code{};
}

std::error_code Vi4817PowerModule::writeConfiguration(std::ostream&) const
{
    return {};
}

std::error_code Vi4817PowerModule::readConfiguration(std::istream&)
{
    return {};
}

void Vi4817PowerModule::setSystemTerms(corrections::io::SystemTerms terms)
{
    m_systemTerms = std::make_shared<const corrections::io::SystemTerms>(std::move(terms));
    m_changed = true;
}

// Setting the same value again leaves the module unmarked, so nothing is treated as changed.
void Vi4817PowerModule::setPowerTableEnabled(bool enabled)
{
    if (enabled == m_powerTableEnabled)
        return;
    m_powerTableEnabled = enabled;
    m_changed = true;
}

std::uint16_t Vi4817PowerModule::availabilityMask() const
{
    return static_cast<std::uint16_t>((m_ifSwitchCorrections ? 4 : 0) | (m_receiverCorrections ? 8 : 0) |
                                      (m_powerCalibration ? 16 : 0) | (m_systemTerms ? 64 : 0));
}

void Vi4817PowerModule::portTerms(int port, double f, std::complex<double>& er, std::complex<double>& ed,
                                  std::complex<double>& es) const
{
    er = 1.0;
    ed = 0.0;
    es = 0.0;
    if (port != 0 || !m_systemTerms)
        return;
    if (const auto terms = m_systemTerms->termsAt(0, f)) {
        ed = (*terms)[0];
        er = (*terms)[1];
        es = (*terms)[2];
    }
}

void Vi4817PowerModule::auxiliaryTerm(int source, int receiver, double f, std::complex<double>& out) const
{
    out = 1.0;
    if (source != 0 || receiver != 1 || !m_systemTerms)
        return;
    // Port 2's record holds the term of its receiver from source port 1.
    if (const auto term = m_systemTerms->transmissionTermAt(1, f))
        out = *term;
}

// The range test protects the cast to 8 bits: port 256 would otherwise read as port 0.
double Vi4817PowerModule::referenceScale(int port, double f) const
{
    if (!m_receiverCorrections || port < 0 || port > 255)
        return 1.0;
    return m_receiverCorrections->valueAt(static_cast<std::uint8_t>(port), f).value_or(1.0);
}

// Ports 0 and 1 both use the reference scale of port 0, the source. The path term differs: er, the
// first output of portTerms, for port 0, and the transmission term for port 1.
std::complex<double> Vi4817PowerModule::testFactor(int port, double f) const
{
    std::complex<double> term = 1.0;
    if (port == 0) {
        std::complex<double> ed, es;
        portTerms(0, f, term, ed, es);
    } else if (port == 1) {
        auxiliaryTerm(0, 1, f, term);
    } else {
        return 1.0;
    }
    return referenceScale(0, f) * term;
}

// Columns come in pairs, even for the test and odd for the reference receiver, so column 5 means
// index 2, reference. A negative selector counts as 0, and those from 2 up share code 3.
std::complex<double> Vi4817PowerModule::ifSwitchCoefficient(int, int selector, int column) const
{
    if (!m_ifSwitchCorrections || column < 0 || column / 2 > 255)
        return 1.0;
    const int s = std::clamp(selector, 0, 255);
    // The IF of the selector and its code in the IF table (12.9 MHz 0, 18.6 MHz 2, 18.5 MHz 3).
    const std::uint16_t ifCode = s == 0 ? 0 : s == 1 ? 2 : 3;
    const auto receiver = column % 2 == 0 ? IfswReceiver::Test : IfswReceiver::Reference;
    return m_ifSwitchCorrections->coefficient(ifCode, static_cast<std::uint8_t>(column / 2), receiver)
        .value_or(std::complex<double>(1.0));
}

PowerModuleCorrections Vi4817PowerModule::portCorrections(const IStimulus& stimulus, bool apply) const
{
    return onePathCorrections(*this, stimulus, apply);
}

// An empty span removes the assigned table, while one that cannot be parsed leaves the old table
// in use; the module is marked as changed in both cases.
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
