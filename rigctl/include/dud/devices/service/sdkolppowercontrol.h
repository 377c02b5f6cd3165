// The Olp power settings over the SDK's control.
#pragma once

#include <QObject>

#include <dud/devices/reacquiringcontrol.h>

#include <sdk/olppowercontrol.h>

namespace dud::devices::service {

class SdkOlpPowerControl : public QObject
{
    Q_OBJECT
public:
    explicit SdkOlpPowerControl(ReacquiringControl<sdk::service::IOlpPowerControl> control, QObject* parent = nullptr);

private:
    ReacquiringControl<sdk::service::IOlpPowerControl> m_control;
};

} // namespace dud::devices::service
