// Helpers of the stage tests: point grids and a source of fixed values.
#pragma once

#include <dud/core/channels/abscissasearch.h>
#include <dud/core/channels/channelstage.h>
#include <dud/core/stages/tracesourcestages.h>
#include <dud/core/stimulus/abscissa.h>
#include <dud/pipe/pipeline.h>

#include <complex>
#include <memory>
#include <mutex>
#include <numbers>
#include <vector>

namespace dud::core::testing {

using Complex = std::complex<double>;

constexpr double pi = std::numbers::pi;

// Spreads n points evenly with both ends included: abscissaOf(4, 1, 4) gives 1, 2, 3, 4. For n = 1
// the divisor n - 1 would be zero, so the one point is start. n must not be negative, since the
// cast to std::size_t would turn it into a huge size.
inline std::shared_ptr<vna::IAbscissa> abscissaOf(int n, double start = 1e6, double stop = 1e9)
{
    std::vector<double> points(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        points[static_cast<std::size_t>(i)] = n == 1 ? start : start + (stop - start) * i / (n - 1);
    return std::make_shared<Abscissa>(points, utils::Range<double>{start, stop},
                                      vna::DistributionType::Linear, units::UnitType::Hertz);
}

// A source of fixed values, as a measurement or stored data would offer them.
class ListSource : public IDataSource<>
{
public:
    ListSource(QList<Complex> values, std::shared_ptr<vna::IAbscissa> abscissa,
               units::UnitType unit = units::UnitType::Plain)
        : values(std::move(values)), axis(std::move(abscissa)), unit(unit)
    {}
    units::UnitType unitType() const override { return unit; }
    std::shared_ptr<vna::IAbscissa> abscissa() const override { return axis; }
    DataGuard data() const override { return DataGuard(values, mutex); }
    void lockData() const override { mutex.lock(); }
    void unlockData() const override { mutex.unlock(); }

    QList<Complex> values;
    std::shared_ptr<vna::IAbscissa> axis;
    units::UnitType unit;
    // Mutable because the const methods use it; recursive so that a thread which already holds it
    // through lockData can take it again.
    mutable std::recursive_mutex mutex;
};

// A source stage followed by `stages`, each bound to the buffer of the one before, running.
struct StageChain
{
    // The stages are chained and bound to their inputs before the pipeline runs, and the abscissa
    // event comes last, so that it meets a wired, running chain. The source is passed by address;
    // keep it alive as long as the chain.
    StageChain(const ListSource& source, std::vector<std::shared_ptr<TraceStage>> processing)
        : stages(std::move(processing))
    {
        std::vector<std::shared_ptr<TraceStage>> all{collector};
        all.insert(all.end(), stages.begin(), stages.end());
        chainStages(pipeline, all);
        collector->requestSetSourceData(&source);
        // Moves along the chain: the first stage reads the collector's buffer, the second reads
        // the first one's. A stage of neither input type stays unbound, yet its buffer still
        // becomes the next input.
        std::weak_ptr<TraceStageData> previous = collector->stageData();
        for (const auto& stage : stages) {
            if (auto* modifier = dynamic_cast<DirectDataModifierStage*>(stage.get()))
                modifier->setInputData(previous);
            else if (auto* immutable = dynamic_cast<ImmutableInputStage*>(stage.get()))
                immutable->setInputData(previous);
            previous = stage->stageData();
        }
        pipeline.requestSetState(pipe::State::Running);
        pipeline.handleEvent(std::make_shared<AbscissaChangedEvent>(source.abscissa()));
    }
    void run(utils::Segment segment) { collector->chain(segment); }
    void runAll() { run(utils::Segment(0, static_cast<int>(collector->stageData().lock()->data.size()))); }
    // Copies the last stage's values under their lock. There must be at least one stage, or back()
    // has nothing to refer to.
    QList<Complex> output() const
    {
        const auto data = stages.back()->stageData().lock();
        std::lock_guard lock(data->mutex);
        return data->data;
    }

    pipe::Pipeline pipeline;
    std::shared_ptr<TraceSourceDataStage> collector = std::make_shared<TraceSourceDataStage>();
    std::vector<std::shared_ptr<TraceStage>> stages;
};

} // namespace dud::core::testing
