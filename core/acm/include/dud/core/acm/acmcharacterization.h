// The user characterization of a module's standards.
#pragma once

#include <dud/core/acm/acmdeviceview.h>

#include <QObject>
#include <QPointer>

namespace dud::devices {
class VnaBase;
}

namespace dud::core {

class TriggerControl;
class ChannelController;

class AcmCharacterization : public QObject
{
    Q_OBJECT

public:
    AcmCharacterization(AcmCollection* acms, TriggerControl* triggerControl,
                        ChannelController* channelController, QObject* parent);
    ~AcmCharacterization() override;

    void setVnaDeviceView(devices::VnaBase* vna);
    devices::VnaBase* vnaDeviceView() const;

private:
    QPointer<QObject> m_vna;
};

} // namespace dud::core
