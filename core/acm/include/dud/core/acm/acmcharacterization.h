// The user characterization of a module's standards.
#pragma once

#include <dud/core/acm/acmcharacterizationrecords.h>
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

    // The application state's group "acm_characterization": the records the user entered and the
    // module chosen last ("selected_acm").
    void save(QSettings& settings) const;
    void recall(QSettings& settings);
    const AcmCharacterizationRecords::Data& savedRecords() const { return m_savedRecords; }
    int selectedAcmSerial() const { return m_selectedAcmSerial; }

private:
    QPointer<QObject> m_vna;
    AcmCharacterizationRecords::Data m_savedRecords;
    int m_selectedAcmSerial = 0;
};

} // namespace dud::core
