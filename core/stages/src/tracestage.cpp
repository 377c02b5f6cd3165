#include <dud/core/stages/tracestage.h>

#include <dud/core/channels/channelstage.h>
#include <dud/core/channels/stagerequest.h>
#include <dud/pipe/pipeline.h>
#include <dud/utils/guardedapplication.h>
#include <dud/utils/sizedlist.h>

#include <cmath>
#include <new>

namespace dud::core {

namespace {

// Equal objects behind two weak pointers; an expired pointer counts as null.
bool sameBuffer(const std::weak_ptr<TraceStageData>& a, const std::weak_ptr<TraceStageData>& b)
{
    return a.lock() == b.lock();
}

// The zeros the buffers waiting for their first values share (see sharedZeros).
struct SharedZeros
{
    std::mutex mutex;
    QList<std::complex<double>> zeros;
};

SharedZeros& sharedZerosStore()
{
    static SharedZeros store;
    return store;
}

// Lets the shared zeros of another count go once buffers take a new count: the buffers that hold
// them keep them while they do (a trace removed meanwhile lets its buffers go on its stages' threads,
// maybe later), and the zeros of a larger set-up whose traces went no longer stay for nothing.
void dropZerosOfAnotherCount(qsizetype count)
{
    SharedZeros& store = sharedZerosStore();
    std::lock_guard lock(store.mutex);
    if (store.zeros.size() != count)
        store.zeros = {};
}

} // namespace

void TraceStageData::setData(const QList<std::complex<double>>& values)
{
    if (&values == &data)
        return;
    std::lock_guard lock(mutex);
    data = values;
}

void TraceStageData::takeSizeOf(const TraceStageData& input)
{
    if (&input == this)
        return;
    if (data.isEmpty()) {
        data = sharedZeros(input.data.size());
        return;
    }
    // A buffer that shrinks gives back the room of the larger sweep before.
    utils::resizeChecked(data, input.data.size());
    dropZerosOfAnotherCount(input.data.size());
}

QList<std::complex<double>> sharedZeros(qsizetype count)
{
    if (count <= 0)
        return {};
    SharedZeros& store = sharedZerosStore();
    std::lock_guard lock(store.mutex);
    if (store.zeros.size() != count)
        store.zeros = utils::sizedList<std::complex<double>>(count);
    return store.zeros;
}

QString TraceConfigurationChangedEvent::name() const
{
    return QStringLiteral("dud::core::TraceConfigurationChangedEvent");
}

TraceStage::TraceStage(QObject* parent) : pipe::Element(parent)
{
    static const int registered = qRegisterMetaType<utils::Segment>("dud::utils::Segment");
    Q_UNUSED(registered)
}

TraceStage::~TraceStage() = default;

void TraceStage::chain(utils::Segment segment)
{
    if (!canProcessData() || !segment.isValid())
        return;
    chainImpl(segment);
    if (segment.isValid())
        emit dataReady(segment);
}

bool TraceStage::chainIfRunning(utils::Segment segment)
{
    if (!canProcessData())
        return false;
    chain(segment);
    return true;
}

QFuture<void> TraceStage::requestChain(utils::Segment segment)
{
    return runOnStageThread(this, [this, segment] { chain(segment); });
}

DirectDataModifierStage::DirectDataModifierStage(QObject* parent) : TraceStage(parent) {}

void DirectDataModifierStage::setInputData(const std::weak_ptr<TraceStageData>& newData)
{
    if (sameBuffer(newData, data))
        return;
    data = newData;
    emit stageDataChanged();
}

ImmutableInputStage::ImmutableInputStage(QObject* parent)
    : TraceStage(parent), output(std::make_shared<TraceStageData>())
{
    connect(this, &ImmutableInputStage::inputDataChanged, this, &ImmutableInputStage::onInputDataChanged);
}

void ImmutableInputStage::setInputData(const std::weak_ptr<TraceStageData>& newInput)
{
    if (sameBuffer(newInput, input))
        return;
    input = newInput;
    emit inputDataChanged();
}

void ImmutableInputStage::onInputDataChanged()
{
    const auto in = input.lock();
    if (!in || !output)
        return;
    output->abscissa = in->abscissa;
    output->unitType = outputUnitType(in);
    emit outputDataChanged();
}

units::UnitType ImmutableInputStage::outputUnitType(std::weak_ptr<TraceStageData> inputData) const
{
    const auto in = inputData.lock();
    return in ? in->unitType : units::UnitType::Plain;
}

void ImmutableInputStage::handleEvent(const std::shared_ptr<pipe::Event>& event)
{
    try {
        if (const auto* changed = dynamic_cast<const AbscissaChangedEvent*>(event.get())) {
            const auto in = input.lock();
            if (in && output) {
                output->abscissa = changed->abscissa();
                std::lock_guard outLock(output->mutex);
                std::lock_guard inLock(in->mutex);
                output->takeSizeOf(*in);
            }
        }
    } catch (const std::bad_alloc&) {
        // The copy is dropped, the event still travels on; the program says the memory ran out.
        utils::AllocationFailures::instance()->report("a trace's copy of its data");
    } catch (...) {
        // The event still travels on.
    }
    TraceStage::handleEvent(event);
}

void ImmutableInputStage::copyInputSegment(const utils::Segment& segment)
{
    const auto in = input.lock();
    const auto out = stageData().lock();
    if (!in || !out)
        return;
    std::lock_guard inLock(in->mutex);
    std::lock_guard outLock(out->mutex);
    if (in->data.size() != out->data.size())
        return;
    out->unitType = in->unitType;
    out->abscissa = in->abscissa;
    const qsizetype size = in->data.size();
    const qsizetype first = std::min<qsizetype>(segment.begin(), size);
    const qsizetype last =
        segment.isOpen() ? size : std::min<qsizetype>(size, qsizetype(segment.begin()) + segment.length());
    if (last <= first)
        return;
    // Still sharing the input's list: the values are the same already.
    if (out->data.constData() == in->data.constData())
        return;
    // The whole list passes on by sharing it; whoever writes into either list later detaches it.
    if (first == 0 && last == size) {
        out->data = in->data;
        return;
    }
    // Raw pointers: the copy runs as one block move.
    utils::detachChecked(out->data);
    std::copy(in->data.constData() + first, in->data.constData() + last, out->data.data() + first);
}

void chainStages(pipe::Pipeline& pipeline, const std::vector<std::shared_ptr<TraceStage>>& stages)
{
    for (std::size_t i = 1; i < stages.size(); ++i) {
        TraceStage* from = stages[i - 1].get();
        TraceStage* to = stages[i].get();
        QObject::connect(from, &pipe::Element::eventHandled, to, &pipe::Element::handleEvent,
                         Qt::UniqueConnection);
        QObject::connect(from, &TraceStage::dataReady, to, &TraceStage::chain, Qt::UniqueConnection);
    }
    for (const auto& stage : stages)
        pipeline.add(stage);
}

double roundToDecimals(double value, unsigned places)
{
    if (std::abs(value) <= 1e-12)
        return 0.0;
    if (places > 20)
        return value;
    const double factor = std::pow(10.0, static_cast<double>(places));
    return std::round(value * factor) / factor;
}

} // namespace dud::core

#include <dud/core/stages/moc_tracestage.cpp>
