#include <sdk/errorcategories.h>
#include <sdk/fy/fysynthesizer.h>
#include <sdk/fy/fyvcocalibrator.h>
#include <sdk/fy/olpsynthesizer.h>
#include <sdk/ivnaio.h>
#include <sdk/streamrequestbuilder.h>
#include <sdk/vcomoderequest.h>

#include <exception>

namespace sdk {

namespace {

// Switches the synthesizer's calibration mode off when the run leaves by any way.
template <typename Synthesizer> struct CalibrationModeGuard
{
    Synthesizer* synthesizer;
    ~CalibrationModeGuard() { synthesizer->setVcoCalibrationState(false); }
};

} // namespace

template <typename Synthesizer>
asio::awaitable<std::error_code> FYVcoCalibrator<Synthesizer>::runPass(IVnaIO* io, VcoTablesDocument& tables, int pass)
{
    const auto p = static_cast<std::uint8_t>(pass);
    if (const std::error_code error = co_await writeVcoModeRequest(io, m_builder, true, p))
        co_return error;
    std::error_code failure;
    std::exception_ptr thrown;
    try {
        const VcoSide side = pass == 0 ? VcoSide::Rf : VcoSide::Lo;
        const double offset = pass == 0 ? 0.0 : m_synthesizer->ifFrequencies()[0];
        for (int i = 0; i < tables.bandCount && !failure; ++i) {
            VcoTable& table = tables.side(side)[static_cast<std::size_t>(i)];
            m_synthesizer->setCalibrationVcoBand(static_cast<std::uint8_t>(i + 1));
            const FyVcoSweep sweep{table.Points, table.FreqMin - offset, table.FreqMax - offset,
                                   m_synthesizer->calibrationIfBandwidth()};
            const auto codes = co_await m_measure(sweep);
            if (!codes) {
                failure = codes.error();
                break;
            }
            std::vector<double> frequencies(static_cast<std::size_t>(std::max(sweep.points, 0)));
            for (int k = 0; k < sweep.points; ++k)
                frequencies[static_cast<std::size_t>(k)] = sweep.frequency(k);
            storeVcoCodes(table, frequencies, *codes, offset);
        }
        if (!failure && !adjustVcoWindows(tables, side, m_rule))
            failure = makeGeneralErrorCode(6);
    } catch (...) {
        thrown = std::current_exception();
    }
    // The instrument leaves calibration mode on every way out, an exception included.
    const std::error_code closing = co_await writeVcoModeRequest(io, m_builder, false, p);
    if (thrown)
        std::rethrow_exception(thrown);
    co_return failure ? failure : closing;
}

template <typename Synthesizer> asio::awaitable<std::error_code> FYVcoCalibrator<Synthesizer>::calibrate(IVnaIO* io)
{
    m_synthesizer->setVcoCalibrationState(true);
    CalibrationModeGuard<Synthesizer> guard{m_synthesizer};
    if (!io || !m_builder || !m_measure)
        co_return makeGeneralErrorCode(6);
    VcoTablesDocument tables = defaultVcoTables(m_bands);
    for (int pass = 0; pass < 2; ++pass)
        if (const std::error_code error = co_await runPass(io, tables, pass))
            co_return error;
    m_synthesizer->applyVcoTables(tables);
    co_return std::error_code{};
}

template class FYVcoCalibrator<FySynthesizer>;
template class FYVcoCalibrator<OlpSynthesizer>;

} // namespace sdk
