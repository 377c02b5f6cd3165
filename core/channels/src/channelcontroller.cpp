/*
 * Keeps the trigger control and the channel collection that it is constructed with, and hands the
 * collection out to callers.
 */
#include <dud/core/channels/channelcontroller.h>

#include <dud/core/channels/channelcollection.h>
#include <dud/utils/futures.h>

namespace dud::core {

ChannelController::ChannelController(TriggerControl* triggerControl, ChannelCollection* channels,
                                     SystemImpedanceController* impedanceController, objkit::UndoManager* undoManager,
                                     QObject* parent)
    : QObject(parent)
    , m_triggerControl(triggerControl)
    , m_channels(channels)
{
    Q_UNUSED(impedanceController)
    Q_UNUSED(undoManager)
}

ChannelController::~ChannelController() = default;

QFuture<void> ChannelController::requestClear()
{
    return utils::readyFuture();
}

// The collection is returned through its base class, so a caller can bind to it without knowing
// ChannelCollection.
QObject* ChannelController::channelsObject() const
{
    return m_channels;
}

} // namespace dud::core
