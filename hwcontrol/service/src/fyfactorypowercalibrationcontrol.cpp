/*
 * Rewrites the flash image with a new table of power calibration points. A save is posted to the
 * executor and from there to the shared write queue, so it waits its turn behind other queued
 * flash writes. The queued job rebuilds the image in full: the power module's factory records
 * become block 1, the new points block 2, and the header is carried over from flash with a new
 * time stamp and value. Observers are told of start, percentage, finish or a numbered failure.
 */
#include <sdk/executesync.h>
#include <sdk/fy/fyflashimage.h>
#include <sdk/fy/fypowermodules.h>
#include <sdk/fyfactorypowercalibrationcontrol.h>
#include <sdk/writequeue.h>
#include <sdk/fysystemtermscontrol.h>
#include <sdk/memoryserialnumbercontrol.h>
#include <sdk/vnabinarymemory.h>

#include <algorithm>

namespace sdk::service {

FyFactoryPowerCalibrationControl::FyFactoryPowerCalibrationControl(asio::any_io_executor executor, IVnaIO* io,
                                                                   Model model, std::int32_t hardwareRevision,
                                                                   const FyPowerModule* powerModule,
                                                                   std::shared_ptr<WriteQueue> writes)
    : FyImageControlBase(std::move(executor), io, powerModule, std::move(writes)),
      m_fourBlocks(usesFourBlockImage(model, hardwareRevision))
{}

FrequencyPlan FyFactoryPowerCalibrationControl::frequencyPlan()
{
    return executeSync(m_executor, weak_from_this(), [] { return olpFactoryFrequencyPlan(); });
}

void FyFactoryPowerCalibrationControl::saveCalibrationData(timePoint time, double value,
                                                           std::vector<PowerCalPoint> points)
{
    // Both nested lambdas share this one vector, so the points are not copied on the way. The job
    // moves them out, so it can run only once.
    auto shared = std::make_shared<std::vector<PowerCalPoint>>(std::move(points));
    // Keeps the control alive until the queued write has ended; the object must therefore be owned
    // by a shared_ptr.
    std::shared_ptr<FyFactoryPowerCalibrationControl> self = shared_from_this();
    executeAsync(m_executor, self, [self, time, value, shared] {
        self->m_writes->enqueue([self, time, value, shared]() -> asio::awaitable<void> {
            try {
                co_await self->save(time, value, std::move(*shared));
            } catch (const std::exception&) {
                // Reported rather than lost with the detached coroutine.
                self->notify([](Observer* o) { o->onWriteFailed(3); });
            }
        });
    });
}

// Failure codes: 1 without an interface, 2 when the old header cannot be read, 3 when the flash
// write fails or anything throws. The first two leave the flash untouched.
asio::awaitable<void> FyFactoryPowerCalibrationControl::save(timePoint time, double value,
                                                             std::vector<PowerCalPoint> points)
{
    if (!m_io) {
        notify([](Observer* o) { o->onWriteFailed(1); });
        co_return;
    }
    IVnaIO* io = m_io;
    std::vector<std::uint8_t> block1;
    // Without a valid factory table block 1 stays empty and the image is still written.
    if (m_powerModule && m_powerModule->factoryTable().isValid())
        for (const auto& record : m_powerModule->factoryTable().records())
            block1.insert(block1.end(), record.begin(), record.end());
    std::vector<FyPowerTableEntry> entries;
    entries.reserve(points.size());
    for (const PowerCalPoint& p : points) {
        FyPowerTableEntry e;
        e.Frequency = p.frequency;
        e.Power = p.power;
        e.RefLevel = p.refLevel;
        e.PWR_Code = p.pwrCode;
        e.CodeNext = p.codeNext;
        e.RefNext = p.refNext;
        e.CodePrev = p.codePrev;
        e.RefPrev = p.refPrev;
        e.RefAttStep = p.refAttStep;
        entries.push_back(e);
    }
    const std::vector<std::uint8_t> block2 = FyPowerModule::serializeTable(FyPowerTable(std::move(entries)));

    // The header length also selects the layout later: packFyImage tells two from four blocks by
    // it alone.
    const std::size_t headerSize = m_fourBlocks ? fy::kFourBlockHeaderSize : fy::kTwoBlockHeaderSize;
    std::vector<std::uint8_t> previous(headerSize);
    VnaBinaryMemory memory(io);
    if (co_await memory.read(0, previous, nullptr)) {
        notify([](Observer* o) { o->onWriteFailed(2); });
        co_return;
    }
    std::vector<std::uint8_t> header = makeFyImageHeader(previous, headerSize);
    stampFyImageHeader(header, time, value);
    const std::vector<std::uint8_t> image = packFyImage(header, block1, block2, m_powerModule);
    FyFlashWriteCallbacks callbacks;
    callbacks.started = [this] { notify([](Observer* o) { o->onWriteStarted(); }); };
    callbacks.progress = [this](unsigned done, unsigned total) {
        // Widened to 64 bits because done * 100 would overflow 32 bits from 42949673 on. The
        // division truncates: 2 of 3 gives 66.
        const unsigned percent = total == 0 ? 0 : static_cast<unsigned>(std::uint64_t{done} * 100 / total);
        notify([percent](Observer* o) { o->onWriteProgress(percent); });
    };
    callbacks.finished = [this] { notify([](Observer* o) { o->onWriteFinished(); }); };
    if (co_await writeToFyFlash(io, image, 0, std::move(callbacks)))
        notify([](Observer* o) { o->onWriteFailed(3); });
}

} // namespace sdk::service
