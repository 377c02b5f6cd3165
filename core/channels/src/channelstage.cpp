/*
 * Names the pipeline events, registers the types they carry with Qt, and holds the handling that
 * the stages share. ChannelStage keeps the latest abscissa from the events passing through it, and
 * ChannelMathProcessingStage turns one incoming change into the changes that chainImpl returns,
 * each sent on through dataReady.
 */
#include <dud/core/channels/channelstage.h>

#include <QDebug>

namespace dud::core {

namespace {
const QString pipeEventName = QStringLiteral("dud::core::pipe::Event");
// Only the lambda's side effect matters: it registers the types during static initialisation so
// that queued connections can carry them. ChangeDescription gets both spellings because Qt looks
// argument types up by name.
const int registeredPipeTypes = [] {
    qRegisterMetaType<ChangeDescription>("ChangeDescription");
    qRegisterMetaType<ChangeDescription>("dud::core::ChangeDescription");
    qRegisterMetaType<std::shared_ptr<pipe::Event>>();
    qRegisterMetaType<devices::DeviceResponse>("dud::devices::DeviceResponse");
    return 0;
}();
} // namespace

QDebug operator<<(QDebug debug, const ChangeDescription& change)
{
    // Restores the caller's spacing when the function returns, since nospace would otherwise stay
    // in force.
    const QDebugStateSaver saver(debug);
    debug.nospace() << "ChangeDescription(activePort: " << change.activePort << ", receivers: (";
    bool first = true;
    for (int receiver : change.receivers) {
        if (!first)
            debug << ", ";
        debug << receiver;
        first = false;
    }
    debug << "), segment: " << change.segment << ")";
    return debug;
}

QString AbscissaChangedEvent::name() const
{
    return pipeEventName;
}
QString MeasureConfigureEvent::name() const
{
    return pipeEventName;
}
QString DataConfigurationChangedEvent::name() const
{
    return pipeEventName;
}
QString ScanStatusEvent::name() const
{
    return QStringLiteral("ScanStatusEvent");
}

std::set<int> MeasureConfigureEvent::activePorts() const
{
    // The set merges repeats: two pairs with active port 1 give one entry.
    std::set<int> ports;
    for (const auto& pair : portsToMeasure)
        ports.insert(pair.activePort);
    return ports;
}

ChannelStage::ChannelStage(QObject* parent) : pipe::Element(parent) {}

ChannelStage::~ChannelStage()
{
    abscissa.reset();
}

void ChannelStage::handleEvent(const std::shared_ptr<pipe::Event>& event)
{
    // Stored before the base class handles the event, so anything that triggers already finds the
    // new abscissa.
    if (const auto* changed = dynamic_cast<const AbscissaChangedEvent*>(event.get()))
        abscissa = changed->abscissa();
    pipe::Element::handleEvent(event);
}

ChannelMathProcessingStage::ChannelMathProcessingStage(QObject* parent) : ChannelStage(parent) {}

void ChannelMathProcessingStage::chain(const ChangeDescription& change)
{
    // While the stage cannot process, chainImpl is not called and no dataReady follows.
    if (!canProcessData())
        return;
    const auto changes = chainImpl(change);
    for (const auto& out : changes)
        emit dataReady(out);
}

} // namespace dud::core

#include <dud/core/channels/moc_channelstage.cpp>
