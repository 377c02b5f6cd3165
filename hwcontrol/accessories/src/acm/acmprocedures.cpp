// What each callback operation of the calibration module does on the module (device thread).
#include <sdk/acmdevice.h>

#include <sdk/errorcategories.h>
#include <sdk/utils/legacy.h>

#include <asio/experimental/as_tuple.hpp>
#include <asio/steady_timer.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>

namespace sdk {

namespace {

std::error_code acmProcedureError(int value)
{
    return {value, get_acm_category()};
}

bool isListed(const std::vector<AcmPortState>& states, AcmPortState state)
{
    return std::find(states.begin(), states.end(), state) != states.end();
}

} // namespace

std::vector<std::complex<double>>
applyThermocompensation(const std::vector<std::complex<double>>& data, const std::vector<double>& frequencies,
                        double referenceTemperature, double currentTemperature,
                        const std::vector<double>& magnitudeSlopes, const std::vector<double>& phaseSlopes,
                        double startFrequency, double stopFrequency)
{
    const double dT = currentTemperature - referenceTemperature;
    std::vector<std::complex<double>> out;
    out.reserve(data.size());
    for (std::size_t i = 0; i < data.size(); ++i) {
        const std::complex<double> z = data[i];
        const double f = i < frequencies.size() ? frequencies[i] : 0.0;
        const bool zero = std::abs(z.real()) <= 1e-12 && std::abs(z.imag()) <= 1e-12;
        const double level = zero ? -200.0 : 20.0 * std::log10(std::abs(z));
        const double phase = std::arg(z) / std::numbers::pi * 180.0;
        const double kM = utils::legacy::interpolateY(magnitudeSlopes, startFrequency, stopFrequency, f);
        const double kP = utils::legacy::interpolateY(phaseSlopes, startFrequency, stopFrequency, f);
        out.push_back(std::polar(std::pow(10.0, (kM * dT + level) / 20.0),
                                 (kP * dT + phase) / 180.0 * std::numbers::pi));
    }
    return out;
}

std::error_code AcmDevice::noRecordError() const
{
    return makeGeneralErrorCode(5);
}

AcmDevice::Expected<std::uint32_t> AcmDevice::characterizationAddress(AcmCharacterizationSelector which) const
{
    const AcmUserData* user = std::get_if<AcmUserData>(&which);
    if (user && user->number >= m_specs->userCharacterizationCount)
        return std::unexpected(acmProcedureError(4));
    if (!m_memoryRecord)
        return std::unexpected(noRecordError());
    if (!user)
        return m_memoryRecord->factoryCharacterizationAddress;
    const std::uint32_t k = user->number;
    return m_memoryRecord->userCharacterizationBase + k * m_memoryRecord->userCharacterizationStride;
}

std::error_code AcmDevice::checkSettableState(std::uint8_t port, AcmPortState state) const
{
    if (port >= m_specs->portCount)
        return acmProcedureError(1);
    const auto entry = m_specs->settableStates.find(port);
    if (entry == m_specs->settableStates.end())
        return acmProcedureError(1);
    if (!isListed(entry->second, state))
        return acmProcedureError(3);
    return {};
}

asio::awaitable<std::error_code> AcmDevice::switchTo(std::uint32_t code)
{
    std::shared_ptr<IAcmUsbIO> io = m_usbIO;
    if (!io)
        co_return makeGeneralErrorCode(4);
    if (const std::error_code error = co_await io->setSwitchCode(static_cast<int>(code)))
        co_return error;
    m_currentSwitchCode = code;
    // The settle time counts steady-clock nanoseconds.
    asio::steady_timer timer(co_await asio::this_coro::executor,
                             std::chrono::nanoseconds(static_cast<std::int64_t>(m_specs->switchSettleTime)));
    const auto [error] = co_await timer.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
    co_return error;
}

// ---- port states ----

AcmDevice::Expected<AcmPortState> AcmDevice::portStateNow(std::uint8_t port) const
{
    if (port >= m_specs->portCount)
        return std::unexpected(acmProcedureError(1));
    return acm::portStateOfCode(port, m_currentSwitchCode).value_or(AcmPortState::Undefined);
}

std::map<std::uint8_t, AcmPortState> AcmDevice::portStatesNow() const
{
    std::map<std::uint8_t, AcmPortState> states;
    for (std::uint8_t port = 0; port < m_specs->portCount; ++port)
        states[port] = acm::portStateOfCode(port, m_currentSwitchCode).value_or(AcmPortState::Undefined);
    return states;
}

// ---- switching ----

asio::awaitable<std::error_code> AcmDevice::switchToState(std::uint8_t port, AcmPortState state)
{
    if (const std::error_code error = checkSettableState(port, state))
        co_return error;
    if (!m_memoryRecord)
        co_return noRecordError();
    const auto code = acm::codeForState(m_memoryRecord->supportedCodes, m_currentSwitchCode,
                                        m_specs->portCount, port, state);
    if (!code)
        co_return acmProcedureError(3);
    co_return co_await switchTo(*code);
}

asio::awaitable<std::error_code> AcmDevice::switchToThru(std::uint8_t portA, std::uint8_t portB)
{
    if (portA == portB)
        co_return acmProcedureError(1);
    if (!m_memoryRecord)
        co_return noRecordError();
    const auto code = acm::firstSupportedCode(m_memoryRecord->supportedCodes,
                                              {{portA, AcmPortState::Thru}, {portB, AcmPortState::Thru}});
    if (!code)
        co_return acmProcedureError(3);
    co_return co_await switchTo(*code);
}

asio::awaitable<std::error_code> AcmDevice::switchToCheck()
{
    co_return co_await switchTo(acm::kCheckSwitchCode);
}

asio::awaitable<std::error_code> AcmDevice::switchToComplexState(std::map<std::uint8_t, AcmPortState> states)
{
    if (states.size() != m_specs->portCount)
        co_return acmProcedureError(1);
    for (const auto& [port, state] : states) {
        if (port >= m_specs->portCount)
            co_return acmProcedureError(1);
    }
    if (!m_memoryRecord)
        co_return noRecordError();
    const auto code = acm::exactSupportedCode(m_memoryRecord->supportedCodes, states, m_specs->portCount);
    if (!code)
        co_return acmProcedureError(10);
    co_return co_await switchTo(*code);
}

// ---- readings ----

asio::awaitable<AcmDevice::Expected<double>> AcmDevice::readCurrentTemperature()
{
    std::shared_ptr<IAcmUsbIO> io = m_usbIO;
    if (!io)
        co_return std::unexpected(makeGeneralErrorCode(4));
    co_return co_await io->readTemperature();
}

asio::awaitable<AcmDevice::Expected<AcmCharacterizationInfo>>
AcmDevice::readCharacterizationInfo(AcmCharacterizationSelector which)
{
    const auto address = characterizationAddress(which);
    if (!address)
        co_return std::unexpected(address.error());
    std::shared_ptr<IAcmUsbIO> io = m_usbIO;
    if (!io)
        co_return std::unexpected(makeGeneralErrorCode(4));
    co_return co_await io->readCharacterizationInfo(*address);
}

asio::awaitable<AcmDevice::Expected<AcmThermocompensationInfo>> AcmDevice::readThermocompensationInfo()
{
    if (!m_memoryRecord)
        co_return std::unexpected(noRecordError());
    std::shared_ptr<IAcmUsbIO> io = m_usbIO;
    if (!io)
        co_return std::unexpected(makeGeneralErrorCode(4));
    co_return co_await io->readThermocompensationInfo(m_memoryRecord->thermocompensationAddress);
}

asio::awaitable<AcmDevice::Expected<bool>> AcmDevice::thermocompensationAvailable()
{
    const auto info = co_await readThermocompensationInfo();
    if (!info)
        co_return std::unexpected(info.error());
    co_return info->pointsCount() > 0;
}

// ---- standards ----

asio::awaitable<AcmDevice::Expected<AcmDevice::ThermocompensationContext>>
AcmDevice::prepareThermocompensation()
{
    const auto info = co_await readThermocompensationInfo();
    if (!info)
        co_return std::unexpected(info.error());
    std::shared_ptr<IAcmUsbIO> io = m_usbIO;
    if (!io)
        co_return std::unexpected(makeGeneralErrorCode(4));
    const auto temperature = co_await io->readTemperature();
    if (!temperature)
        co_return std::unexpected(temperature.error());
    if (info->segments.empty())
        co_return std::unexpected(makeGeneralErrorCode(6));
    co_return ThermocompensationContext{
        *temperature, static_cast<std::uint32_t>(std::max(0, info->pointsCount())),
        info->segments.front().startFrequency, info->segments.back().stopFrequency};
}

asio::awaitable<AcmDevice::Expected<AcmPoints>>
AcmDevice::thermocompensateStandard(const AcmPoints& data, const std::vector<double>& frequencies,
                                    double referenceTemperature, std::uint8_t block)
{
    const auto context = co_await prepareThermocompensation();
    if (!context)
        co_return std::unexpected(context.error());
    std::shared_ptr<IAcmUsbIO> io = m_usbIO;
    if (!io)
        co_return std::unexpected(makeGeneralErrorCode(4));
    const auto tables = co_await io->readThermocompensationBlock(m_memoryRecord->thermocompensationAddress,
                                                                 block, context->tablePoints);
    if (!tables)
        co_return std::unexpected(tables.error());
    co_return applyThermocompensation(data, frequencies, referenceTemperature, context->temperature,
                                      tables->first, tables->second, context->startFrequency,
                                      context->stopFrequency);
}

asio::awaitable<AcmDevice::Expected<AcmPoints>> AcmDevice::readReflectStd(AcmCharacterizationSelector which,
                                                                          std::uint8_t port,
                                                                          AcmPortState state, StdMode mode)
{
    if (const std::error_code error = checkSettableState(port, state))
        co_return std::unexpected(error);
    const std::optional<std::uint8_t> block =
        m_memoryAllocation ? m_memoryAllocation->reflectBlock(port, state) : std::nullopt;
    // A settable state without a stored block has nothing to read.
    if (!block)
        co_return std::unexpected(acmProcedureError(3));
    const auto address = characterizationAddress(which);
    if (!address)
        co_return std::unexpected(address.error());
    std::shared_ptr<IAcmUsbIO> io = m_usbIO;
    if (!io)
        co_return std::unexpected(makeGeneralErrorCode(4));
    const auto info = co_await io->readCharacterizationInfo(*address);
    if (!info)
        co_return std::unexpected(info.error());
    const int n = info->pointsCount();
    auto data =
        co_await io->readCharacterizationBlock(*address, *block, static_cast<std::uint32_t>(std::max(0, n)));
    if (!data)
        co_return std::unexpected(data.error());
    if (mode == StdMode::Stored)
        co_return std::move(*data);
    co_return co_await thermocompensateStandard(*data, info->frequency(), info->temperature, *block);
}

asio::awaitable<AcmDevice::Expected<AcmStandardSet>>
AcmDevice::readStandardSet(std::uint32_t address, std::uint8_t n, StdMode mode, const BlockOf& blockOf)
{
    std::shared_ptr<IAcmUsbIO> io = m_usbIO;
    if (!io)
        co_return std::unexpected(makeGeneralErrorCode(4));
    const auto info = co_await io->readCharacterizationInfo(address);
    if (!info)
        co_return std::unexpected(info.error());
    const auto points = static_cast<std::uint32_t>(std::max(0, info->pointsCount()));
    AcmStandardSet set;
    for (std::uint8_t s = 0; s < n; ++s) {
        for (std::uint8_t r = 0; r < n; ++r) {
            const auto block = blockOf(r, s);
            if (!block)
                co_return std::unexpected(acmProcedureError(1));
            auto data = co_await io->readCharacterizationBlock(address, *block, points);
            if (!data)
                co_return std::unexpected(data.error());
            set[PortDirection(r, s)] = std::move(*data);
        }
    }
    if (mode == StdMode::Stored)
        co_return set;
    if (mode != StdMode::Thermocompensated)
        co_return std::unexpected(makeGeneralErrorCode(6));
    const auto context = co_await prepareThermocompensation();
    if (!context)
        co_return std::unexpected(context.error());
    const std::vector<double> frequencies = info->frequency();
    AcmStandardSet result;
    for (const auto& [key, data] : set) {
        const auto block = blockOf(key.receiverPort, key.sourcePort);
        const auto tables = co_await io->readThermocompensationBlock(
            m_memoryRecord->thermocompensationAddress, *block, context->tablePoints);
        if (!tables)
            co_return std::unexpected(tables.error());
        result[key] =
            applyThermocompensation(data, frequencies, info->temperature, context->temperature, tables->first,
                                    tables->second, context->startFrequency, context->stopFrequency);
    }
    co_return result;
}

asio::awaitable<AcmDevice::Expected<AcmStandardSet>> AcmDevice::readThruStd(AcmCharacterizationSelector which,
                                                                            std::uint8_t portA,
                                                                            std::uint8_t portB, StdMode mode)
{
    if (portA == portB || portA >= m_specs->portCount || portB >= m_specs->portCount || !m_memoryAllocation)
        co_return std::unexpected(acmProcedureError(1));
    const auto address = characterizationAddress(which);
    if (!address)
        co_return std::unexpected(address.error());
    const BlockOf blockOf = [this, portA, portB](std::uint8_t r, std::uint8_t s) {
        return m_memoryAllocation->thruBlock(portA, portB, PortDirection(r, s));
    };
    co_return co_await readStandardSet(*address, 2, mode, blockOf);
}

asio::awaitable<AcmDevice::Expected<AcmStandardSet>>
AcmDevice::readCheckStd(AcmCharacterizationSelector which, StdMode mode)
{
    const auto address = characterizationAddress(which);
    if (!address)
        co_return std::unexpected(address.error());
    if (!m_memoryAllocation)
        co_return std::unexpected(acmProcedureError(1));
    const BlockOf blockOf = [this](std::uint8_t r, std::uint8_t s) {
        return m_memoryAllocation->checkBlock(PortDirection(r, s));
    };
    co_return co_await readStandardSet(*address, m_specs->portCount, mode, blockOf);
}

// ---- user characterizations ----

AcmDevice::Expected<std::vector<AcmDevice::PlanEntry>>
AcmDevice::planCharacterizationWrite(const AcmCharacterization& data, std::size_t pointCount) const
{
    if (!m_memoryAllocation)
        return std::unexpected(acmProcedureError(1));
    const std::uint8_t ports = m_specs->portCount;
    std::vector<PlanEntry> plan;
    for (const AcmReflectionStandard& reflection : data.reflections) {
        if (const std::error_code error = checkSettableState(reflection.port, reflection.state))
            return std::unexpected(error);
        const auto block = m_memoryAllocation->reflectBlock(reflection.port, reflection.state);
        if (!block)
            return std::unexpected(acmProcedureError(3));
        if (reflection.points.size() != pointCount)
            return std::unexpected(acmProcedureError(9));
        plan.push_back({*block, &reflection.points});
    }
    for (const AcmThruStandard& thru : data.thrus) {
        if (thru.portA == thru.portB || thru.portA >= ports || thru.portB >= ports)
            return std::unexpected(acmProcedureError(1));
        for (const auto& [direction, points] : thru.points) {
            if (direction.receiverPort >= ports || direction.sourcePort >= ports)
                return std::unexpected(acmProcedureError(1));
            const auto block = m_memoryAllocation->thruBlock(thru.portA, thru.portB, direction);
            if (!block)
                return std::unexpected(acmProcedureError(1));
            if (points.size() != pointCount)
                return std::unexpected(acmProcedureError(9));
            plan.push_back({*block, &points});
        }
    }
    for (const auto& [direction, points] : data.checks) {
        if (direction.receiverPort >= ports || direction.sourcePort >= ports)
            return std::unexpected(acmProcedureError(1));
        const auto block = m_memoryAllocation->checkBlock(direction);
        if (!block)
            return std::unexpected(acmProcedureError(1));
        if (points.size() != pointCount)
            return std::unexpected(acmProcedureError(9));
        plan.push_back({*block, &points});
    }
    return plan;
}

asio::awaitable<std::error_code>
AcmDevice::writeUserCharacterization(AcmUserData slot, const AcmCharacterization& data,
                                     const std::function<void(unsigned, unsigned)>& progress)
{
    const auto address = characterizationAddress(slot);
    if (!address)
        co_return address.error();
    const auto& segments = data.info.segments;
    if (segments.empty() || segments.size() > m_specs->maxSegmentsCount)
        co_return acmProcedureError(9);
    const std::int32_t minimum = segments.size() == 1 ? 2 : 1;
    for (const AcmFrequencySegment& segment : segments) {
        if (segment.pointsCount < minimum)
            co_return acmProcedureError(9);
    }
    const std::int64_t n = data.info.pointsCount();
    if (n <= 0 || n > static_cast<std::int64_t>(m_specs->maxPointsCount))
        co_return acmProcedureError(9);
    const auto plan = planCharacterizationWrite(data, static_cast<std::size_t>(n));
    if (!plan)
        co_return plan.error();
    std::shared_ptr<IAcmUsbIO> io = m_usbIO;
    if (!io)
        co_return makeGeneralErrorCode(4);
    // The slot's header goes first, so that an interrupted write leaves no valid header over blocks of mixed
    // characterizations; the new header is written once every block is in place.
    if (const std::error_code error = co_await io->eraseCharacterizationInfo(*address))
        co_return error;
    const auto total = static_cast<unsigned>(plan->size() + 1);
    unsigned done = 0;
    for (const PlanEntry& entry : *plan) {
        if (const std::error_code error = co_await io->writeCharacterizationBlock(
                *address, entry.block, static_cast<std::uint32_t>(n), *entry.points))
            co_return error;
        if (progress)
            progress(++done, total);
    }
    if (const std::error_code error = co_await io->writeCharacterizationInfo(*address, data.info))
        co_return error;
    if (progress)
        progress(total, total);
    co_return std::error_code{};
}

asio::awaitable<std::error_code> AcmDevice::eraseUserCharacterization(AcmUserData slot)
{
    const auto address = characterizationAddress(slot);
    if (!address)
        co_return address.error();
    std::shared_ptr<IAcmUsbIO> io = m_usbIO;
    if (!io)
        co_return makeGeneralErrorCode(4);
    co_return co_await io->eraseCharacterizationInfo(*address);
}

} // namespace sdk
