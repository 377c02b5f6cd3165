/*
 * Keeps one receiver attenuation and writes its code into stream requests. Reads and changes go
 * through the device executor, and a real change stops the running measurement. applyTo reads the
 * stored value without that hop, so it must be called on the executor.
 */
#include <sdk/attenuatorscontrol.h>
#include <sdk/executesync.h>
#include <sdk/fy/fyrequestbuilders.h>
#include <sdk/ivna.h>

#include <cmath>

namespace sdk {

namespace {

// Absolute, in dB: it absorbs rounding only, so 6.001 is not taken for 6.
constexpr double kAttenuationTolerance = 1e-13;

bool servedReceiver(std::uint64_t port, std::int32_t kind)
{
    return port == 1 && kind == 0;
}

} // namespace

FyAttenuatorsControlImpl::FyAttenuatorsControlImpl(asio::any_io_executor executor, const StopMeasureHandle* notifier)
    : m_executor(std::move(executor)), m_notifier(notifier)
{}

const IAttenuatorsControl::Table& FyAttenuatorsControlImpl::availableAttenuations() const
{
    // These values must match the steps in attenuatorCode.
    static const Table table{{1, {{0, {0.0, 6.0, 12.0, 18.0}}}}};
    return table;
}

std::optional<double> FyAttenuatorsControlImpl::attenuation(std::uint64_t port, std::int32_t kind) const
{
    // Empty also means that nothing has been set yet.
    if (!servedReceiver(port, kind))
        return std::nullopt;
    return executeSync(m_executor, std::weak_ptr<int>(m_alive), [this] { return m_attenuation; });
}

void FyAttenuatorsControlImpl::setAttenuation(std::uint64_t port, std::int32_t kind, double db)
{
    if (!servedReceiver(port, kind))
        return;
    const auto& lists = availableAttenuations();
    // at() finds the list because servedReceiver admits just the pair in the table; widen both
    // together.
    const auto& list = lists.at(port).at(kind);
    bool listed = false;
    for (double value : list)
        listed = listed || std::fabs(value - db) < kAttenuationTolerance;
    if (!listed)
        return;
    executeSync(m_executor, std::weak_ptr<int>(m_alive), [this, db] {
        // The first setting counts as a change, even 0 dB.
        if (m_attenuation && std::fabs(*m_attenuation - db) < kAttenuationTolerance)
            return;
        m_attenuation = db;
        m_changed = true;
        if (m_notifier)
            m_notifier->stopMeasure();
    });
}

std::uint8_t FyAttenuatorsControlImpl::attenuatorCode(double db)
{
    const double steps[] = {0.0, 6.0, 12.0, 18.0};
    for (std::uint8_t code = 0; code < 4; ++code)
        if (std::fabs(steps[code] - db) < kAttenuationTolerance)
            return code;
    // The code is the index of the step, so 12 dB gives 2; an unlisted value falls back to 0.
    return 0;
}

void FyAttenuatorsControlImpl::applyTo(IStreamRequestBuilder*& builder)
{
    if (!builder || !m_attenuation)
        return;
    const std::uint8_t code = attenuatorCode(*m_attenuation);
    // Changes a copy of the configuration, so its other fields keep their values.
    if (auto* gok = dynamic_cast<GOKRequestBuilder*>(builder)) {
        GOKRequestBuilder::Config config = gok->config();
        config.c3 = code;
        gok->setConfig(config);
    } else if (auto* olp = dynamic_cast<OlpRequestBuilder*>(builder)) {
        olp->setMode(code);
    }
}

} // namespace sdk
