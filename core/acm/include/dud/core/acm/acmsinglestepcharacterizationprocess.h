// One characterization run as the characterization window drives it: the process's states,
// progress reports and errors turned into a small state machine with the texts and port lists the
// run page shows, and, once measured, the summary of what is about to be written.
#pragma once

#include <dud/core/acm/acmcharacterizationenums.h>
#include <dud/core/acm/acmcharacterizationprocess.h>
#include <dud/objkit/progress.h>
#include <dud/utils/association.h>

#include <QAbstractListModel>
#include <QList>
#include <QObject>
#include <QStringList>

#include <memory>
#include <optional>

namespace dud::core {

// Page and process meet in one QObject: the page calls its invokable methods, and the process's
// states, progress and errors come in through the handleProcess methods. What the page reads is
// held in member fields grouped by notify signal, so a group's fields have to be consistent before
// its signal goes out. The run's description is taken by value at construction. The connector
// table is a separate model owned by that object, and port relations cross to QML as small value
// types.
class AcmSingleStepPortRelation
{
    Q_GADGET
    Q_PROPERTY(int acmPortIndex MEMBER acmPortIndex)
    Q_PROPERTY(int vnaPortIndex MEMBER vnaPortIndex)

public:
    // Both default to 0, which is also an ordinary index, so a default relation reads as the pair
    // 0 and 0 and not as unset.
    int acmPortIndex = 0;
    int vnaPortIndex = 0;
    // Compares both indices, which also lets whole QLists of relations be compared: module port 0
    // on analyzer port 1 differs from module port 1 on analyzer port 0.
    friend bool operator==(const AcmSingleStepPortRelation&, const AcmSingleStepPortRelation&) = default;
};

// The module's connectors of a run, one row per port relation.
class AcmCharacterizationSummaryModel : public QAbstractListModel
{
    Q_OBJECT

public:
    // Holds finished display text beside the port index, so serving a cell needs neither the
    // configuration nor the connector type names again.
    struct Row
    {
        int acmPortIndex = 0;
        QString connectorName;
        QString genderName;
        QString adapter;
    };

    // Both arguments matter during construction alone: the model keeps just its rows and has no
    // method to refill them, so a later change of the configuration does not reach the table.
    AcmCharacterizationSummaryModel(const AcmCharacterizationProcess::Config& config,
                                    const QStringList& connectorTypeNames);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    std::vector<Row> m_rows;
};

// Properties marked CONSTANT have no notify signal, so QML bindings do not read them again. What
// they return must therefore stay the same after construction; a value that can change during a
// run needs a NOTIFY signal, as portRelations has.
class AcmSingleStepCharacterizationProcess : public QObject
{
    Q_OBJECT
    Q_PROPERTY(State state READ state NOTIFY stateChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY errorMessageChanged)
    Q_PROPERTY(ErrorKind errorKind READ errorKind NOTIFY errorMessageChanged)
    Q_PROPERTY(QList<int> problemVnaPortNumbers READ problemVnaPortNumbers NOTIFY errorMessageChanged)
    Q_PROPERTY(QList<int> problemAcmPorts READ problemAcmPorts NOTIFY errorMessageChanged)
    Q_PROPERTY(QList<int> activeAcmPorts READ activeAcmPorts NOTIFY activeAcmPortsChanged)
    Q_PROPERTY(MeasuringStep measuringStep READ measuringStep NOTIFY measuringStepChanged)
    Q_PROPERTY(dud::objkit::Progress progress READ progress NOTIFY progressChanged)
    Q_PROPERTY(double measurementTemperature READ measurementTemperature NOTIFY measurementSummaryChanged)
    Q_PROPERTY(double frequencyMin READ frequencyMin NOTIFY measurementSummaryChanged)
    Q_PROPERTY(double frequencyMax READ frequencyMax NOTIFY measurementSummaryChanged)
    Q_PROPERTY(QString acmModelName READ acmModelName CONSTANT)
    Q_PROPERTY(QString acmSerialNumber READ acmSerialNumber CONSTANT)
    Q_PROPERTY(int acmPortCount READ acmPortCount CONSTANT)
    Q_PROPERTY(bool autoOrientation READ autoOrientation CONSTANT)
    Q_PROPERTY(QString characterizationName READ characterizationName CONSTANT)
    Q_PROPERTY(QString analyzerName READ analyzerName CONSTANT)
    Q_PROPERTY(QString locationName READ locationName CONSTANT)
    Q_PROPERTY(QString operatorName READ operatorName CONSTANT)
    Q_PROPERTY(QList<dud::core::AcmSingleStepPortRelation> portRelations READ portRelations NOTIFY
                   portRelationsChanged)
    Q_PROPERTY(const QAbstractItemModel* summaryConnectors READ summaryConnectors CONSTANT)

public:
    // A run that goes through moves up these values, with DetectingOrientation concerning runs
    // that detect the orientation. The numbers are visible to QML through the meta-object, so
    // renumbering affects whatever compares plain integers.
    enum class State
    {
        Idle = 0,
        Initializing = 1,
        ReadyToMeasure = 2,
        DetectingOrientation = 3,
        Measuring = 4,
        ReadyToApply = 5,
        Writing = 6,
        Completed = 7,
    };
    Q_ENUM(State)
    enum class ErrorKind
    {
        None = 0,
        AutoOrientation = 1,
        PortsNotCalibrated = 2,
        Other = 3,
    };
    Q_ENUM(ErrorKind)
    enum class MeasuringStep
    {
        // None is the resting value, so the page can tell that no step is under way without a
        // separate flag.
        None = 0,
        Reflection = 1,
        Thru = 2,
        Check = 3,
    };
    Q_ENUM(MeasuringStep)

    struct DisplayContext
    {
        // Text the process configuration is not asked for, held as values so that the getters do
        // not depend on a device object still being there.
        QString acmModelName;
        QString acmSerialNumber;
        int acmPortCount = 0;
        QString characterizationName;
        QStringList connectorTypeNames;
    };

    // Config and context are taken by value, so the caller's later edits do not change this run.
    AcmSingleStepCharacterizationProcess(AcmCharacterizationProcess::Config config, DisplayContext context,
                                         utils::Association<AcmCharacterizationProcess> process);
    ~AcmSingleStepCharacterizationProcess() override;

    State state() const { return m_state; }
    QString errorMessage() const { return m_errorMessage; }
    ErrorKind errorKind() const { return m_errorKind; }
    QList<int> problemVnaPortNumbers() const { return m_problemVnaPortNumbers; }
    QList<int> problemAcmPorts() const { return m_problemAcmPorts; }
    QList<int> activeAcmPorts() const { return m_activeAcmPorts; }
    MeasuringStep measuringStep() const { return m_measuringStep; }
    objkit::Progress progress() const { return m_progress; }
    double measurementTemperature() const { return m_measurementTemperature; }
    double frequencyMin() const { return m_frequencyMin; }
    double frequencyMax() const { return m_frequencyMax; }
    QString acmModelName() const { return m_context.acmModelName; }
    QString acmSerialNumber() const { return m_context.acmSerialNumber; }
    int acmPortCount() const { return m_context.acmPortCount; }
    bool autoOrientation() const;
    QString characterizationName() const { return m_context.characterizationName; }
    // The configuration stores std::string; fromStdString reads it as UTF-8 and makes a new
    // QString on each call.
    QString analyzerName() const { return QString::fromStdString(m_config.analyzerName); }
    QString locationName() const { return QString::fromStdString(m_config.locationName); }
    QString operatorName() const { return QString::fromStdString(m_config.operatorName); }
    // No member keeps the relations in this form, so the list is put together per call and
    // returned by value. When its source changes, portRelationsChanged has to be emitted or bound
    // views keep the old list.
    QList<AcmSingleStepPortRelation> portRelations() const;
    // The pointer stays owned by m_summary and is valid only as long as this object lives; callers
    // must not delete it.
    const QAbstractItemModel* summaryConnectors() const { return m_summary.get(); }

    // The expected order is start, then triggerMeasurement once ReadyToMeasure is reached, then
    // applyCharacterization at ReadyToApply.
    Q_INVOKABLE void startCharacterization();
    Q_INVOKABLE void triggerMeasurement();
    Q_INVOKABLE void cancel();
    Q_INVOKABLE void applyCharacterization();

    // The process's message of the error's code followed by up to four causes.
    static QString errorText(const AcmCharacterizationProcess::Error& error);

signals:
    // The parameter type is written with its full scope because Qt's meta-object system records
    // signal parameter types by their spelling.
    void stateChanged(dud::core::AcmSingleStepCharacterizationProcess::State state);
    void errorMessageChanged();
    void activeAcmPortsChanged();
    void measuringStepChanged();
    void progressChanged();
    void measurementSummaryChanged();
    void portRelationsChanged();

private:
    void setState(State state);
    // Takes message, kind and both port lists together because the four properties share
    // errorMessageChanged; storing one after the signal would leave the page with a mix of old and
    // new error details.
    void setError(const QString& message, ErrorKind kind, const QList<int>& vnaNumbers,
                  const QList<int>& acmPorts);
    void setActiveAcmPorts(const QList<int>& ports);
    void setMeasuringStep(MeasuringStep step);
    void setProgressCounts(int value, int total);
    void handleProcessStateChanged(AcmCharacterizationProcess::State state);
    void handleProcessProgress(const AcmCharacterizationProcess::Progress& progress);
    void handleProcessError(const AcmCharacterizationProcess::Error& error);
    // The result is empty for a port state that belongs to none of the steps, which callers must
    // handle apart from MeasuringStep::None.
    static std::optional<MeasuringStep> measuringStepFor(devices::acm::PortState state);

    utils::Association<AcmCharacterizationProcess> m_process;
    AcmCharacterizationProcess::Config m_config;
    DisplayContext m_context;
    // Members are initialized in declaration order, so m_config and m_context above are ready if
    // the summary is built from them; keep it below both.
    std::unique_ptr<AcmCharacterizationSummaryModel> m_summary;
    State m_state = State::Idle;
    QString m_errorMessage;
    ErrorKind m_errorKind = ErrorKind::None;
    QList<int> m_problemVnaPortNumbers;
    QList<int> m_problemAcmPorts;
    QList<int> m_activeAcmPorts;
    MeasuringStep m_measuringStep = MeasuringStep::None;
    objkit::Progress m_progress;
    // Temperature and both frequency limits share measurementSummaryChanged, so set all three
    // before emitting it. Until then their 0.0 is a starting value, not a measured one.
    double m_measurementTemperature = 0.0;
    double m_frequencyMin = 0.0;
    double m_frequencyMax = 0.0;
};

} // namespace dud::core

// Has to stand outside the namespace, with the full type name and after the complete class, so
// that the relation can be carried in a QVariant.
Q_DECLARE_METATYPE(dud::core::AcmSingleStepPortRelation)
