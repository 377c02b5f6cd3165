/*
 * Brings a connected instrument into its working state by a fixed sequence of stream requests and
 * pauses. bind cleans the stream, sends the connector settings and mode 0, reads the module
 * configurations if they are not loaded yet, sends the start request and finally updates the
 * factory corrections. Most steps end the sequence on an error, while module read errors are
 * collected and returned at the end.
 */
#include <sdk/commondevicebinder.h>
#include <sdk/connectors.h>
#include <sdk/factorycorrectioncontrol.h>
#include <sdk/ipowermodule.h>
#include <sdk/ivnadevice.h>
#include <sdk/ivnaio.h>
#include <sdk/replyparser.h>
#include <sdk/sleepfor.h>
#include <sdk/streamer.h>
#include <sdk/streamrequestbuilder.h>
#include <sdk/timescale.h>

#include <chrono>

namespace sdk {

namespace {

std::int64_t scaledMs(std::int64_t ms)
{
    return scaledWait(ms).count();
}

} // namespace

asio::awaitable<std::error_code> bindConnectorFunctions(IConnectors* connectors, IVnaIO* io)
{
    if (!connectors || !io)
        co_return std::make_error_code(std::errc::invalid_argument);
    for (auto* connector : connectors->connectors()) {
        for (auto* function : connector->functions()) {
            const auto type = function->type();
            // Both reference input functions are switched off before the settings are gathered, so
            // the instrument gets them as disabled.
            if (type == IConnectorFunction::Type::ReferenceIn ||
                type == IConnectorFunction::Type::ReferenceInRoute)
                function->setEnabled(false);
        }
    }
    // Without the mark, pendingRequests could leave out settings that have not changed since the
    // last call, though a newly bound instrument needs the full set.
    connectors->markAllChanged();
    const auto requests = connectors->pendingRequests();
    const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(requests.data()), requests.size());
    const auto result = co_await io->write(bytes);
    co_return result.error;
}

CommonDeviceBinder::CommonDeviceBinder(IVnaDevice* device, IVnaIO* io)
    : m_device(device), m_io(io), m_memory(std::make_unique<VnaBinaryMemory>(io))
{}

CommonDeviceBinder::~CommonDeviceBinder() = default;

asio::awaitable<std::error_code> CommonDeviceBinder::writeRequest(std::span<const std::uint8_t> request)
{
    const auto result = co_await m_io->write(request);
    co_return result.error;
}

asio::awaitable<std::vector<std::error_code>> CommonDeviceBinder::bind()
{
    using Errors = std::vector<std::error_code>;
    IStreamRequestBuilder* builder = m_device->requestBuilder();
    {
        // The block ends the cleaner's life before the first settings are written.
        StreamCleaner cleaner(m_device->createReplyParser());
        if (const auto error = co_await cleaner.clean(m_io, builder))
            co_return Errors{error};
    }
    if (const auto error = co_await bindConnectorFunctions(m_device->connectors(), m_io))
        co_return Errors{error};
    if (const auto error = co_await writeRequest(builder->modeRequest(0)))
        co_return Errors{error};
    // The start request is timed from here, so the pause and the configuration reads below count
    // towards its waiting time.
    const auto modeWritten = std::chrono::steady_clock::now();
    if (const auto error = co_await sleepFor(scaledMs(kPauseAfterModeMs)))
        co_return Errors{error};

    Errors moduleErrors;
    // A device that already holds its module data skips both the reads and the VCO calibration
    // when it is bound again.
    if (!m_device->stateFlag()) {
        // Errors of the module reads are reported, not fatal; a failed VCO calibration is.
        moduleErrors = co_await m_device->readConfig(m_memory.get());
        if (const auto error = co_await m_device->calibrateVco(m_io))
            co_return Errors{error};
    }
    if (IPowerModule* powerModule = m_device->powerModule()) {
        // The adjustment is optional: without a value no request is sent. It comes after the
        // configuration read, which may be what supplies it.
        if (const auto adjust = powerModule->frequencyAdjust()) {
            if (const auto error = co_await writeRequest(
                    builder->frequencyAdjustRequest(static_cast<std::uint8_t>(*adjust))))
                co_return Errors{error};
        }
    }
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - modeWritten)
            .count();
    // Waits only for the rest of the interval: for a scaled mark of 1000 ms with 300 ms gone, 700
    // ms remain. The difference is negative when the reads took longer than the mark.
    if (const auto error = co_await sleepFor(scaledMs(kStartMarkMs) - elapsed))
        co_return Errors{error};
    if (const auto error = co_await writeRequest(builder->startRequest()))
        co_return Errors{error};
    if (const auto error = co_await sleepFor(scaledMs(kPauseAfterStartMs)))
        co_return Errors{error};
    if (m_device->capabilities() && m_device->capabilities()->traitD)
        co_await writeRequest(builder->optionRequest(0)); // not examined
    // The update must precede the test below, which decides by the available corrections whether
    // the HDR request is sent.
    if (FactoryCorrectionControlImpl* control = m_device->factoryCorrectionControl()) {
        // What the configuration reads loaded, never more (a failed read is not reported as loaded).
        m_device->updateAvailableCorrections();
        if (any(control->availableCorrections() & CorrectionFlag::HighDynamicRange))
            co_await control->sendHdrRequest(); // not examined
    }
    // Holds what the module reads reported and is empty if they were skipped; the early exits
    // return exactly one error instead. A non-empty list here therefore does not mean that the
    // sequence stopped.
    co_return moduleErrors;
}

// Sends the same mode request as bind, but without the pause after it.
asio::awaitable<std::error_code> CommonDeviceBinder::resetControl()
{
    co_return co_await writeRequest(m_device->requestBuilder()->modeRequest(0));
}

} // namespace sdk
