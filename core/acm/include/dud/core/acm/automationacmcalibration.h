// The remote-control front of the calibration with a module: its own port mapping and choice of
// characterization, written into the shared settings when a calibration is requested; the
// calibration is then driven to its end (measure, apply) and its outcome handed back as a future
// that fails with an automation error carrying the SCPI error number.
#pragma once

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QString>
#include <dud/core/acm/acmcalibrationprocess.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace dud::core {

class BasicAcmCalibration;
class BasicAcmCalibrationConfig;
class Channel;
class ChannelController;

// The module's identity as one line: model name, serial number, revision and port count,
// separated by commas.
std::string formatAcmModuleInfo(const QString& modelName, int serialNumber, int revision, unsigned portCount);

class AutomationAcmCalibration : public QObject
{
    Q_OBJECT

public:
    // The module characterization remote calibrations use.
    enum Characterization : std::int32_t
    {
        Factory = 0,
        User1 = 1,
        User2 = 2,
        User3 = 3,
    };

    AutomationAcmCalibration(BasicAcmCalibration* calibration, ChannelController* channelController,
                             QObject* parent = nullptr);
    ~AutomationAcmCalibration() override;

    // All ports and channels are zero-based; failures throw automation::AutomationError.
    Characterization characterization(int channel) const;
    void setCharacterization(int channel, Characterization characterization);
    int acmPortForVnaPort(int channel, int vnaPort) const;
    void setAcmPortForVnaPort(int channel, int vnaPort, int acmPort);
    QFuture<void> calibrateOnePort(int channel, int port);
    QFuture<void> calibrateTwoPort(int channel, int port1, int port2);
    std::string moduleInfo(int channel) const;

    // The characterization index the settings take for a characterization.
    static std::uint32_t characterizationIndex(Characterization characterization);
    // The SCPI error number of a failed run's last error code.
    static short errorNumber(std::optional<AcmCalibrationProcess::ErrorCode> code);

private:
    Channel* validateChannel(int channel) const;
    void ensureInitialized() const;
    BasicAcmCalibrationConfig* requireConfiguration() const;
    int mappedAcmPort(int vnaPort) const;
    QFuture<void> runCalibration(int channel, int port1, std::optional<int> port2);
    // Throws 200, naming the S-parameters, when the channel does not measure one the ports need.
    static void refuseUnmeasuredPorts(Channel* target, int port1, std::optional<int> port2);
    QFuture<void> driveProcessToCompletion();

    QPointer<BasicAcmCalibration> m_calibration;
    QPointer<ChannelController> m_channelController;
    Characterization m_characterization = Factory;
    std::map<int, int> m_portMap;
};

} // namespace dud::core
