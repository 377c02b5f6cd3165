// The guided kit calibration behind the "Quick Kit Calibration" window: the user's choices (kit,
// connector, ports and genders, calibration type and its settings) make the port preset and the
// process of the chosen type, which runs on the active channel through a calibration measurer;
// its corrector is appended to the channel's correction manager.
#pragma once

#include <dud/core/calibrationworkflow/calibrationmeasurer.h>
#include <dud/core/calibrationworkflow/calibrationprocess.h>
#include <dud/core/calibrationworkflow/portpresetmodel.h>
#include <dud/core/calibration/systemimpedance.h>
#include <dud/core/channelset/channelcontroller.h>
#include <dud/core/devices/deviceselector.h>
#include <dud/core/trigger/triggercontrol.h>
#include <dud/not_null.h>

#include <QObject>
#include <QPointer>

#include <memory>

namespace dud::core {

class Channel;
class ChannelController;
class DeviceSelector;
class SystemImpedanceController;
class TriggerControl;

class BasicCalibration : public QObject
{
    Q_OBJECT
    Q_PROPERTY(dud::core::ICalibrationProcess* currentCalibration READ currentCalibration NOTIFY
                   currentCalibrationChanged)
    Q_PROPERTY(dud::core::basiccalibration::PortPresetModel* portPresetModel READ portPresetModel CONSTANT)
    Q_PROPERTY(
        dud::core::AvailableCalibrationTypesModel* calibrationTypesModel READ calibrationTypesModel CONSTANT)
    Q_PROPERTY(int calibrationType READ calibrationTypeValue NOTIFY calibrationTypeChanged)
    Q_PROPERTY(ErrorStatus errorStatus READ errorStatus NOTIFY errorStatusChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY errorStatusChanged)
    Q_PROPERTY(QString stopMessage READ stopMessage NOTIFY stopMessageChanged)

public:
    // The numbers are shared with QML: errorStatus hands the value out and errorStatusString takes
    // it back as an int.
    enum ErrorStatus
    {
        NoError = 0,
        NoVnaDevice = 1,
        NoCalibrationKit = 2,
        NoConnector = 3,
        NotUniqueVnaPorts = 4,
        NoCalibrationStandards = 5,
        NoAbscissa = 6,
        CalibrationTypeNotSupported = 7,
        CalibrationNotSupported = 8,
    };
    Q_ENUM(ErrorStatus)

    struct PortRelation
    {
        // -1 cannot be a valid index, so a fresh relation refers to no port.
        int portIndex = -1;
        ConnectorEnums::Gender gender = ConnectorEnums::Gender::None;
        friend bool operator==(const PortRelation&, const PortRelation&) = default;
    };

    // Holds plain values and no pointer to a kit or process, so it can be copied, compared and
    // saved after the calibration itself is gone.
    struct Record
    {
        CalibrationType calibrationType = CalibrationType::FullNPort;
        // Kept apart from the length of portRelations: a default record has a count of 1 and an
        // empty list.
        int usedPortCount = 1;
        int sourcePortIndex = -1;
        int commonPortIndex = -1;
        // The three flags have their counterparts in single process types: measureLoad in the
        // reflection normalization, the two reductions in the full multi-port process.
        bool measureLoad = false;
        bool reduceTransmission = false;
        bool reduceReflection = false;
        QList<PortRelation> portRelations;
        friend bool operator==(const Record&, const Record&) = default;
    };

    struct Data
    {
        // The kit is remembered by name and not by pointer, so the choice stays readable when the
        // kit object is removed.
        QString selectedKitName;
        Record record;
        // Compares member by member down through Record and its relations, so changing the gender
        // of one port makes two Data unequal; the order of the relations counts too.
        friend bool operator==(const Data&, const Data&) = default;
    };

    // Takes no QObject parent: the holder decides the lifetime, as the keeper does with a
    // unique_ptr and its own deleter.
    BasicCalibration(not_null<TriggerControl*> triggerControl, not_null<ChannelController*> channelController,
                     not_null<CalibrationKitCollection*> kits, not_null<ConnectorCollection*> connectors,
                     not_null<SystemImpedanceController*> impedance,
                     not_null<DeviceSelector*> deviceSelector);
    ~BasicCalibration() override;

    Q_INVOKABLE void startCalibration();
    Q_INVOKABLE bool applyCalibration();
    Q_INVOKABLE void cancelCalibration();
    Q_INVOKABLE void setCalibrationType(int type);
    Q_INVOKABLE QString errorStatusString(int status) const;

    // Null while there is no process. Ownership stays here and the process can be replaced, so
    // read the pointer again on currentCalibrationChanged instead of keeping it.
    ICalibrationProcess* currentCalibration() const { return m_process.get(); }
    // The address of a value member, hence the same for the life of this object, which is what
    // CONSTANT in the property promises.
    basiccalibration::PortPresetModel* portPresetModel() { return &m_portPresetModel; }
    AvailableCalibrationTypesModel* calibrationTypesModel() { return &m_typesModel; }
    CalibrationType calibrationType() const { return m_data.record.calibrationType; }
    int calibrationTypeValue() const { return static_cast<int>(calibrationType()); }
    ErrorStatus errorStatus() const { return m_errorStatus; }
    // Worded from the status on each call and not stored, which is why errorMessage shares the
    // signal errorStatusChanged.
    QString errorMessage() const { return errorStatusString(m_errorStatus); }
    Channel* watchedChannel() const;
    // Refers to the member itself, so later changes of the preset show through it; copy it to keep
    // a snapshot.
    const PortPreset& portPreset() const { return m_portPreset; }

    // A copy, so the keeper can hold on to the choices after this object is gone.
    Data data() const { return m_data; }
    void setData(const Data& data);
    void setPhysicalPortCount(int count);

    // Why the last run stopped before its end ("Calibration stopped: " and the reason: its channel or its
    // kit removed); empty when none did. Gone at the next start.
    QString stopMessage() const { return m_stopMessage; }

signals:
    void currentCalibrationChanged();
    void calibrationTypeChanged();
    void errorStatusChanged();
    void stopMessageChanged();

private:
    void setStopMessage(const QString& message);

    struct ProcessDeleter
    {
        // Called by unique_ptr in place of delete when m_process is reset or destroyed, so how a
        // process goes away is decided in one place. unique_ptr does not call it for null.
        void operator()(CalibrationProcessBase* process) const;
    };

    void onKitChanged();
    void updateWatchedChannel();
    void updateWatchedChannel(Channel* channel);
    void refreshCalibrationTypes();
    void refreshCalibration();
    void connectProcessSettings();
    void refreshRecord();
    void takePortPresetRow(int row, const QList<int>& roles);
    void restoreCalibration();
    void restoreRecord();
    void refreshErrorStatus();
    void setErrorStatus(ErrorStatus status);
    void releaseProcess();
    bool frequenciesUsable() const;
    QList<PortRelation> appliedPortRelations() const;
    void changeSystemImpedanceIfNeeded(const PortPreset& preset);

    // Guarded: a calibration released with deleteLater may outlive the application objects.
    QPointer<TriggerControl> m_triggerControl;
    // A QPointer turns null when its object is destroyed, so test it before use: the not_null of
    // the constructor holds only at the time of construction.
    QPointer<ChannelController> m_channelController;
    QPointer<CalibrationKitCollection> m_kits;
    QPointer<SystemImpedanceController> m_impedance;
    QPointer<DeviceSelector> m_deviceSelector;
    QPointer<Channel> m_watchedChannel;
    basiccalibration::PortPresetModel m_portPresetModel;
    AvailableCalibrationTypesModel m_typesModel;
    // Declared before m_process, so at destruction the process is released first, while the
    // measurer it was started with still exists.
    std::unique_ptr<CalibrationMeasurer> m_measurer;
    std::unique_ptr<CalibrationProcessBase, ProcessDeleter> m_process;
    Data m_data;
    int m_restoreGuard = 0;
    QString m_stopMessage;
    PortPreset m_portPreset;
    // Shared because the setup of a process takes the same pointer; the points live as long as one
    // holder remains.
    std::shared_ptr<vna::IFrequencyPoints> m_frequencies;
    SupportedParameterTable m_supportedMeasureParameters;
    ErrorStatus m_errorStatus = NoError;
};

} // namespace dud::core
