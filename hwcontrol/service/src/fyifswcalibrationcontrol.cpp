/*
 * Replaces blocks 3 and 4 of the four-block flash image with new coefficient tables. Since the
 * image is written as a whole, blocks 1 and 2 are rebuilt from the power module's tables and the
 * header is taken over from flash. A save travels through the executor to the shared write queue,
 * where the table lengths are checked before the device is accessed. The frequency plan is fixed
 * at construction and is empty for models other than the one named there.
 */
#include <sdk/executesync.h>
#include <sdk/fy/fyflashimage.h>
#include <sdk/fy/fypowermodules.h>
#include <sdk/fyifswcalibrationcontrol.h>
#include <sdk/writequeue.h>
#include <sdk/fysystemtermscontrol.h>
#include <sdk/vnabinarymemory.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace sdk::service {

namespace {

// Copies the value's bytes as they lie in memory, so the stored byte order is that of the host.
void appendIfswDouble(std::vector<std::uint8_t>& out, double value)
{
    std::uint8_t bytes[8];
    std::memcpy(bytes, &value, 8);
    out.insert(out.end(), bytes, bytes + 8);
}

// One set takes 24 bytes; the block sizes reserved in save count on that.
void appendCoefficients(std::vector<std::uint8_t>& out, const IfswCoefficients& c)
{
    appendIfswDouble(out, c.c0);
    appendIfswDouble(out, c.c1);
    appendIfswDouble(out, c.c2);
}

} // namespace

// Single points up to 7.975 MHz, then one segment. Expanded with both ends included, its 28 points
// from 8 to 36 MHz lie 28 MHz / 27 apart, about 1.037 MHz, not 1 MHz.
FrequencyPlan olpIfswFrequencyPlan()
{
    static constexpr double kPointsMHz[] = {
        1,     1.05,  1.1,   1.155, 1.205, 1.255, 1.315, 1.415, 1.465, 1.515, 1.565, 1.615, 1.665, 1.715,
        1.765, 1.815, 1.865, 1.915, 1.965, 2.015, 2.065, 2.115, 2.165, 2.215, 2.265, 2.325, 2.375, 2.475,
        2.525, 2.565, 2.575, 2.63,  2.68,  2.73,  2.78,  2.83,  2.88,  2.93,  2.98,  3.03,  3.08,  3.33,
        3.38,  3.435, 3.485, 3.535, 3.585, 3.735, 3.785, 3.835, 3.89,  3.94,  4.09,  4.14,  4.19,  4.24,
        4.29,  4.34,  4.39,  4.44,  4.49,  4.54,  4.6,   4.65,  4.7,   4.85,  4.9,   4.95,  5,     5.05,
        5.1,   5.15,  5.205, 5.255, 5.305, 5.355, 5.405, 5.455, 5.505, 5.555, 5.605, 5.76,  5.81,  5.86,
        5.91,  5.96,  6.01,  6.06,  6.11,  6.16,  6.21,  6.26,  6.31,  6.36,  6.41,  6.465, 6.515, 6.565,
        6.615, 6.665, 6.715, 6.765, 6.815, 6.87,  6.92,  6.97,  7.02,  7.07,  7.12,  7.32,  7.37,  7.42,
        7.47,  7.52,  7.57,  7.62,  7.67,  7.72,  7.775, 7.825, 7.875, 7.925, 7.975};
    FrequencyPlan plan;
    for (const double mhz : kPointsMHz) {
        // The product with 1e6 can miss the whole hertz by a rounding error; 1.155 has to become
        // exactly 1155000.
        const double hz = std::round(mhz * 1e6);
        plan.segments.push_back({hz, hz, 1});
    }
    plan.segments.push_back({8000000, 36000000, 28});
    return plan;
}

FyIfswCalibrationControl::FyIfswCalibrationControl(asio::any_io_executor executor, IVnaIO* io, Model model,
                                                   const FyPowerModule* powerModule,
                                                   std::shared_ptr<WriteQueue> writes)
    : FyImageControlBase(std::move(executor), io, powerModule, std::move(writes)),
      m_plan(model == Model("olp7364") ? olpIfswFrequencyPlan() : FrequencyPlan{})
{}

void FyIfswCalibrationControl::saveCalibrationData(IfswCalibrationData data)
{
    // Shared by both lambdas to avoid copying the tables; the job empties it, so it is good for
    // one run.
    auto shared = std::make_shared<IfswCalibrationData>(std::move(data));
    std::shared_ptr<FyIfswCalibrationControl> self = shared_from_this();
    executeAsync(m_executor, self, [self, shared] {
        self->m_writes->enqueue([self, shared]() -> asio::awaitable<void> {
            try {
                co_await self->save(std::move(*shared));
            } catch (const std::exception&) {
                // Reported rather than lost with the detached coroutine.
                self->notify([](Observer* o) { o->onWriteFailed(3); });
            }
        });
    });
}

// Failure codes: 1 without an interface, kTablesTooShort for mismatched tables, 2 for an
// unreadable header, 3 for a failed write or an exception. All but the last are raised before any
// flash write.
asio::awaitable<void> FyIfswCalibrationControl::save(IfswCalibrationData data)
{
    if (!m_io) {
        notify([](Observer* o) { o->onWriteFailed(1); });
        co_return;
    }
    // Tables shorter than their counts would be read past their ends: nothing is written.
    const std::size_t frequencies = data.frequencies.size();
    // The frequency list and the first aux table set the record counts. Longer companion tables
    // pass and their surplus is ignored: 3 frequencies with a table of 4 entries give 3 records.
    const std::size_t aux = data.auxTable1.size();
    if (data.frequencyTable1.size() < frequencies || data.frequencyTable2.size() < frequencies ||
        data.frequencyTable3.size() < frequencies || data.auxTable2.size() < aux ||
        data.auxTable3.size() < aux) {
        notify([](Observer* o) { o->onWriteFailed(kTablesTooShort); });
        co_return;
    }
    IVnaIO* io = m_io;
    // This path uses the four-block layout whatever the model; unlike the other image writers it
    // has no two-block variant.
    std::vector<std::uint8_t> previous(fy::kFourBlockHeaderSize);
    VnaBinaryMemory memory(io);
    if (co_await memory.read(0, previous, nullptr)) {
        notify([](Observer* o) { o->onWriteFailed(2); });
        co_return;
    }
    // Not stamped: the previous time stamp and value stay.
    std::vector<std::uint8_t> header = makeFyImageHeader(previous, fy::kFourBlockHeaderSize);

    std::vector<std::uint8_t> block1;
    // Blocks 1 and 2 come from the module's tables in memory, not from a read of the flash.
    // Without a module both are written empty.
    if (m_powerModule && m_powerModule->factoryTable().isValid())
        for (const auto& record : m_powerModule->factoryTable().records())
            block1.insert(block1.end(), record.begin(), record.end());
    const std::vector<std::uint8_t> block2 = m_powerModule
                                                 ? FyPowerModule::serializeTable(m_powerModule->powerTable())
                                                 : std::vector<std::uint8_t>{};
    std::vector<std::uint8_t> block3;
    // A record is 80 bytes: 8 for the frequency and 3 * 24 for the coefficient sets. Two
    // frequencies give 160 bytes.
    block3.reserve(frequencies * 80);
    for (std::size_t i = 0; i < frequencies; ++i) {
        // Stored in MHz while the input is in Hz: 8000000 becomes 8.0.
        appendIfswDouble(block3, data.frequencies[i] / 1e6);
        appendCoefficients(block3, data.frequencyTable1[i]);
        appendCoefficients(block3, data.frequencyTable2[i]);
        appendCoefficients(block3, data.frequencyTable3[i]);
    }
    std::vector<std::uint8_t> block4;
    // These records carry no frequency, hence 72 bytes, 3 * 24; their position alone identifies
    // them.
    block4.reserve(aux * 72);
    for (std::size_t i = 0; i < aux; ++i) {
        appendCoefficients(block4, data.auxTable1[i]);
        appendCoefficients(block4, data.auxTable2[i]);
        appendCoefficients(block4, data.auxTable3[i]);
    }
    // The fixed-size span requires a header of exactly this length, which makeFyImageHeader
    // returns for the size passed above.
    const std::vector<std::uint8_t> image = fy::packFourBlockImage(
        std::span<std::uint8_t, fy::kFourBlockHeaderSize>(header.data(), header.size()), block1, block2,
        block3, block4);
    FyFlashWriteCallbacks callbacks;
    // The callbacks hold a plain this, so the control must outlive the write; the queued job's
    // self sees to that.
    callbacks.started = [this] { notify([](Observer* o) { o->onWriteStarted(); }); };
    callbacks.progress = [this](unsigned done, unsigned total) {
        const unsigned percent = total == 0 ? 0 : static_cast<unsigned>(std::uint64_t{done} * 100 / total);
        notify([percent](Observer* o) { o->onWriteProgress(percent); });
    };
    callbacks.finished = [this] { notify([](Observer* o) { o->onWriteFinished(); }); };
    if (co_await writeToFyFlash(io, image, 0, std::move(callbacks)))
        notify([](Observer* o) { o->onWriteFailed(3); });
}

} // namespace sdk::service
