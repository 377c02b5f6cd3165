// One guided mechanical calibration of one channel: the port preset and kit, the frequency points
// and measured standards (the data pool), the steps the user measures with the current one, and
// at the end the corrector made from the measured data.
#pragma once

#include <dud/core/calibrationworkflow/calibrationstep.h>
#include <dud/core/calibrationworkflow/calibrationtype.h>
#include <dud/core/calibration/icorrector.h>
#include <dud/core/stimulus/istimulus.h>
#include <dud/core/stimulus/powerconfiguration.h>
#include <dud/objkit/activerowtracker.h>

#include <QObject>
#include <QPointer>

#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace dud::core {

class CalibrationMeasurer;

// The interface that QML binds to; CalibrationProcessBase supplies the common bodies. A run goes
// through setup, start, the measuring of the steps, and then finish or cancel. Setup comes first
// because it brings the preset, the frequency points and the supported parameters that the rest
// works from.
class ICalibrationProcess : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool valid READ isValid NOTIFY validChanged)
    Q_PROPERTY(bool inProgress READ inProgress NOTIFY inProgressChanged)
    Q_PROPERTY(bool ready READ isReady NOTIFY readyChanged)
    Q_PROPERTY(dud::core::CalibrationStepsModel* steps READ steps CONSTANT)
    Q_PROPERTY(dud::core::ICalibrationStep* currentStep READ currentStep NOTIFY currentStepChanged)
    Q_PROPERTY(int currentStepIndex READ currentStepIndex NOTIFY currentStepChanged)
    Q_PROPERTY(bool showPreferred READ isPreferredShown WRITE showPreferred NOTIFY showPreferredChanged)
    Q_PROPERTY(bool autoSelectNextStep READ isAutoSelectNextStepEnabled WRITE enableAutoSelectNextStep NOTIFY
                   autoSelectNextStepChanged)
    Q_PROPERTY(QList<int> allPortIndices READ allPortIndices CONSTANT)
    Q_PROPERTY(QString errorText READ errorText NOTIFY errorTextChanged)

public:
    using QObject::QObject;

    // The measurer must not be null, but the process does not take it over: the base keeps a
    // QPointer, so the caller has to keep the measurer alive for the run.
    virtual void start(not_null<CalibrationMeasurer*> measurer) = 0;
    virtual void cancel() = 0;
    // The caller owns the corrector. A unique_ptr has no room for an error, so check it for null
    // and read errorText for a reason.
    virtual std::unique_ptr<ICorrector> finish() = 0;
    virtual void setup(const PortPreset& preset, const std::shared_ptr<vna::IFrequencyPoints>& frequencies,
                       const SupportedParameterTable& supportedMeasureParameters) = 0;
    virtual const PortPreset& portPreset() const = 0;
    virtual bool isValid() const = 0;
    virtual bool inProgress() const = 0;
    virtual bool isReady() const = 0;
    virtual CalibrationStepsModel* steps() = 0;
    Q_INVOKABLE virtual void selectNextStep() = 0;
    Q_INVOKABLE virtual void selectPrevStep() = 0;
    Q_INVOKABLE virtual void selectStep(dud::core::ICalibrationStep* step) = 0;
    // QML chooses between the two overloads by the argument, a step object or a row. In C++ a
    // literal 0 selects this one, as an exact match for int.
    Q_INVOKABLE virtual void selectStep(int index) = 0;
    virtual ICalibrationStep* currentStep() const = 0;
    virtual int currentStepIndex() const = 0;
    virtual bool isPreferredShown() const = 0;
    virtual void showPreferred(bool shown) = 0;
    virtual bool isAutoSelectNextStepEnabled() const = 0;
    virtual void enableAutoSelectNextStep(bool enabled) = 0;
    virtual QList<int> allPortIndices() const = 0;
    virtual QString errorText() const = 0;

signals:
    void validChanged();
    void inProgressChanged();
    void readyChanged();
    void currentStepChanged();
    void showPreferredChanged();
    void autoSelectNextStepChanged();
    // Carries the new text, unlike the other signals, whose receivers have to read the property
    // again.
    void errorTextChanged(const QString& text);
};

// Splits the work in two: the public functions do what all types share, and private virtual
// functions fill in the rest. A new type must supply generateSteps and finishImpl, and may add a
// condition with isValidImpl and preparation with setupImpl.
class CalibrationProcessBase : public ICalibrationProcess
{
    Q_OBJECT

public:
    CalibrationProcessBase();
    ~CalibrationProcessBase() override;

    void start(not_null<CalibrationMeasurer*> measurer) override;
    void cancel() override;
    std::unique_ptr<ICorrector> finish() override;
    void setup(const PortPreset& preset, const std::shared_ptr<vna::IFrequencyPoints>& frequencies,
               const SupportedParameterTable& supportedMeasureParameters) override;
    // Dereferences m_preset without a test, so the pointer has to be set whenever this can be
    // called. The reference ends with the preset object, so do not keep it beyond the process.
    const PortPreset& portPreset() const override { return *m_preset; }
    bool isValid() const override;
    bool inProgress() const override { return m_inProgress; }
    bool isReady() const override { return m_ready; }
    // The model is a member and keeps its address when its steps are replaced, so the property can
    // be CONSTANT; views follow the changes through the model.
    CalibrationStepsModel* steps() override { return &m_steps; }
    // Moves the tracker, which alone holds the current row; currentStepIndex reads the same
    // tracker back, so the two cannot disagree.
    void selectNextStep() override { m_tracker.activateNext(); }
    void selectPrevStep() override { m_tracker.activatePrev(); }
    void selectStep(ICalibrationStep* step) override;
    void selectStep(int index) override { m_tracker.activateAt(index); }
    ICalibrationStep* currentStep() const override;
    // -1 when no row is active. Row 0 is a valid step, so compare with 0 or greater instead of
    // testing for non-zero.
    int currentStepIndex() const override { return m_tracker.activeIndex().value_or(-1); }
    bool isPreferredShown() const override { return m_preferredShown; }
    void showPreferred(bool shown) override;
    bool isAutoSelectNextStepEnabled() const override { return m_autoSelectNextStep; }
    void enableAutoSelectNextStep(bool enabled) override;
    QList<int> allPortIndices() const override;
    QString errorText() const override;

    // Outside code can call this on a const process only: on a non-const one overload resolution
    // picks the protected version below, and the call does not compile.
    const calibration::CalibrationDataPool& dataPool() const { return m_dataPool; }

    // Static, so an error can be worded the same way without a process at hand.
    static QString errorAsText(calibration::CalibrationErrors error);

protected:
    calibration::CalibrationDataPool& dataPool() { return m_dataPool; }
    // May be null, before a start or once the measurer has been destroyed, so test it before use.
    CalibrationMeasurer* measurer() const { return m_measurer.data(); }
    const SupportedParameterTable& supportedMeasureParameters() const { return m_supported; }
    void refillSteps();
    void checkErrors(const std::vector<std::unique_ptr<ICalibrationStep>>& steps);
    void resetLastError();
    void setLastError(const calibration::CalibrationErrors& error);
    // The measurer's frequency points, or the pool's when no measurer is held.
    std::unique_ptr<StimulusFrequencyPoints> frequencies() const;
    using PortsSolver = std::expected<vna::ErrorTerms, calibration::CalibrationErrors> (*)(
        std::span<const int>, const calibration::CalibrationDataPool&);
    // A full N-port corrector over the preset's ports from the terms the solver makes of the pool.
    std::expected<std::unique_ptr<ICorrector>, calibration::CalibrationErrors>
    fullNPortCorrector(PortsSolver solve) const;
    // Short, Open and Load on one preset port, each given the preset's kit.
    void appendReflectionSteps(std::vector<std::unique_ptr<ICalibrationStep>>& steps,
                               const CalibrationPort& port) const;
    // Works on a step still held by the caller's unique_ptr, which keeps the ownership. The raw
    // pointer returned allows further settings, and stays valid when the unique_ptr is moved into
    // a step list, until the step is destroyed.
    template <class Step> Step* withKit(std::unique_ptr<Step>& step) const
    {
        // The preset holds its kit as const while setKit takes a mutable pointer, so the cast
        // bridges the two. A step that wrote through it would change the kit that other users
        // share.
        step->setKit(const_cast<ICalibrationKit*>(m_preset->kit));
        return step.get();
    }

private:
    // Private although virtual: a derived class overrides it, but the call comes from the base,
    // which so decides when steps are made. The returned vector owns the steps.
    virtual std::vector<std::unique_ptr<ICalibrationStep>> generateSteps() = 0;
    // An expected, so a failed solution brings its calibration error back to the base, which keeps
    // the last error for errorText.
    virtual std::expected<std::unique_ptr<ICorrector>, calibration::CalibrationErrors> finishImpl() = 0;
    // An extra condition of the single type, met unless overridden: the transmission normalization
    // wants a source port, and thru-reflect-line at least two ports.
    virtual bool isValidImpl() const { return true; }
    // Does nothing unless overridden; the types that have a source or common port override it, as
    // those choices depend on the ports of the preset.
    virtual void setupImpl() {}

    void setMeasurer(CalibrationMeasurer* measurer);
    void onStimulusChanged(IStimulus::ConfigurationChange change);
    void updateReady();
    void setReady(bool ready);
    void setInProgress(bool inProgress);
    void finalize();

    calibration::CalibrationDataPool m_dataPool;
    // On the heap, so its address stays the same while the object lives. Replacing the object
    // instead of its contents would leave the provider pointing at a destroyed preset.
    std::unique_ptr<PortPreset> m_preset; // the pool's impedance provider points at it
    SupportedParameterTable m_supported;
    CalibrationStepsModel m_steps;
    // Declared after m_steps, so it is destroyed before the model whose rows it follows.
    objkit::ActiveRowTracker m_tracker;
    QPointer<CalibrationMeasurer> m_measurer;
    std::optional<PowerConfiguration> m_powerConfiguration;
    bool m_inProgress = false;
    bool m_ready = false;
    bool m_preferredShown = true;
    bool m_autoSelectNextStep = true;
    // Empty means that there is no error, so no special error value is needed for that state.
    std::optional<calibration::CalibrationErrors> m_lastError;
};

// Has no settings of its own: it differs from the base in the steps and the solution alone, and
// its own validity condition stays true.
class FullOnePortCalibrationProcess : public CalibrationProcessBase
{
    Q_OBJECT

private:
    std::vector<std::unique_ptr<ICalibrationStep>> generateSteps() override;
    std::expected<std::unique_ptr<ICorrector>, calibration::CalibrationErrors> finishImpl() override;
};

class OpenShortNormalizationCalibrationProcess : public CalibrationProcessBase
{
    Q_OBJECT

private:
    std::vector<std::unique_ptr<ICalibrationStep>> generateSteps() override;
    std::expected<std::unique_ptr<ICorrector>, calibration::CalibrationErrors> finishImpl() override;
};

class ReflectionNormalizationCalibrationProcess : public CalibrationProcessBase
{
    Q_OBJECT
    Q_PROPERTY(bool measureLoad READ measureLoad WRITE setMeasureLoad NOTIFY measureLoadChanged)

public:
    // The class of the reflection standard is fixed here and has no setter, so another class needs
    // a new process.
    explicit ReflectionNormalizationCalibrationProcess(calibration::ClassType reflectionClass);
    bool measureLoad() const { return m_measureLoad; }
    void setMeasureLoad(bool measure);

signals:
    void measureLoadChanged();

private:
    std::vector<std::unique_ptr<ICalibrationStep>> generateSteps() override;
    std::expected<std::unique_ptr<ICorrector>, calibration::CalibrationErrors> finishImpl() override;

    // Stored as an int although the constructor takes a ClassType, so it has to be converted where
    // the class is needed.
    int m_reflectionClass;
    bool m_measureLoad = false;
};

class TransmissionNormalizationCalibrationProcess : public CalibrationProcessBase
{
    Q_OBJECT
    Q_PROPERTY(
        int sourcePortIndex READ sourcePortIndex WRITE setSourcePortIndex NOTIFY sourcePortIndexChanged)
    Q_PROPERTY(QList<int> ports READ ports NOTIFY portsChanged)
    // The analyzer port of the chosen source, -1 without one.
    Q_PROPERTY(int sourcePort READ sourcePort NOTIFY sourcePortIndexChanged)

public:
    int sourcePortIndex() const { return m_sourcePortIndex.value_or(-1); }
    // Takes a place in the preset and not an analyzer port number: with ports 2 and 4 in the
    // preset, index 1 means port 4, the same choice as selectSourcePort(4).
    void setSourcePortIndex(int index);
    QList<int> ports() const;
    int sourcePort() const;
    // Chooses the preset entry of that analyzer port as the source (a choice from `ports`).
    Q_INVOKABLE void selectSourcePort(int port);

signals:
    void sourcePortIndexChanged();
    // Separate from sourcePortIndexChanged, because a new preset can bring other ports while the
    // index keeps its value.
    void portsChanged();

private:
    std::vector<std::unique_ptr<ICalibrationStep>> generateSteps() override;
    std::expected<std::unique_ptr<ICorrector>, calibration::CalibrationErrors> finishImpl() override;
    // Tests for a choice and not for its value, so index 0 counts as a source; a process without a
    // source is not valid.
    bool isValidImpl() const override { return m_sourcePortIndex.has_value(); }
    void setupImpl() override;
    // Returns a pointer so that a missing source can be told by null. It is good only as long as
    // the port entry it points to, so fetch it again after a setup.
    const CalibrationPort* sourcePortInfo() const;
    const CalibrationPort* receiverPortInfo() const;

    std::optional<int> m_sourcePortIndex;
};

class EnhancedResponseCalibrationProcess : public CalibrationProcessBase
{
    Q_OBJECT
    Q_PROPERTY(
        int sourcePortIndex READ sourcePortIndex WRITE setSourcePortIndex NOTIFY sourcePortIndexChanged)
    Q_PROPERTY(QList<int> availableSourcePorts READ availableSourcePorts NOTIFY validChanged)

public:
    int sourcePortIndex() const { return m_sourcePortIndex.value_or(-1); }
    void setSourcePortIndex(int index);
    const QList<int>& availableSourcePorts() const { return m_availableSourcePorts; }

signals:
    void sourcePortIndexChanged();

private:
    std::vector<std::unique_ptr<ICalibrationStep>> generateSteps() override;
    std::expected<std::unique_ptr<ICorrector>, calibration::CalibrationErrors> finishImpl() override;
    // Validity depends on there being a port that can serve as source, not on one being chosen: a
    // list of one port is enough while sourcePortIndex is still -1. This is also why
    // availableSourcePorts is announced by validChanged.
    bool isValidImpl() const override { return !m_availableSourcePorts.isEmpty(); }
    void setupImpl() override;
    std::optional<int> sourcePort() const;
    const CalibrationPort* sourcePortInfo() const;
    std::vector<int> receiverPorts() const;
    std::vector<std::unique_ptr<ICalibrationStep>> stepsForSource(const CalibrationPort& source);
    bool canBeSourcePort(const CalibrationPort& port);

    QList<int> m_availableSourcePorts;
    std::optional<int> m_sourcePortIndex;
};

class FullMultiPortCalibrationProcess : public CalibrationProcessBase
{
    Q_OBJECT
    Q_PROPERTY(bool reduceReflections READ reduceReflections WRITE setReduceReflections NOTIFY
                   reduceReflectionsChanged)
    Q_PROPERTY(bool reduceTransmissions READ reduceTransmissions WRITE setReduceTransmissions NOTIFY
                   reduceTransmissionsChanged)
    Q_PROPERTY(
        int commonPortIndex READ commonPortIndex WRITE setCommonPortIndex NOTIFY commonPortIndexChanged)
    Q_PROPERTY(QList<int> availableCommonPorts READ availableCommonPorts NOTIFY validChanged)

public:
    bool reduceReflections() const { return m_reduceReflections; }
    void setReduceReflections(bool reduce);
    bool reduceTransmissions() const { return m_reduceTransmissions; }
    void setReduceTransmissions(bool reduce);
    // Gives -1 to QML for no common port, while inside the class the empty optional says so; 0 is
    // a real index.
    int commonPortIndex() const { return m_commonPortIndex.value_or(-1); }
    void setCommonPortIndex(int index);
    // Refers to the stored list, so its contents follow later updates; in QML validChanged tells
    // when to read it again.
    const QList<int>& availableCommonPorts() const { return m_availableCommonPorts; }

signals:
    void reduceReflectionsChanged();
    void reduceTransmissionsChanged();
    void commonPortIndexChanged();

private:
    std::vector<std::unique_ptr<ICalibrationStep>> generateSteps() override;
    std::expected<std::unique_ptr<ICorrector>, calibration::CalibrationErrors> finishImpl() override;
    bool isValidImpl() const override;
    void setupImpl() override;
    std::optional<int> commonPresetIndex() const;
    // Accepts an empty optional, so the steps have to be built for the case without a common port
    // as well.
    std::vector<std::unique_ptr<ICalibrationStep>> stepsAroundCommonPort(std::optional<int> common);
    calibrationstep::TransmissionStandardTypes transmissionTypes(bool touchesCommon) const;
    bool canBeCommonPort(const CalibrationPort& port);
    void storeCommonPortIndex(int index);
    QList<int> computeAvailableCommonPorts();
    void updateAvailableCommonPorts();

    QList<int> m_availableCommonPorts;
    std::optional<int> m_commonPortIndex;
    // Both reductions start off, as they do in BasicCalibration::Record, so a default record and a
    // new process agree.
    bool m_reduceReflections = false;
    bool m_reduceTransmissions = false;
};

// Thru-reflect-line: a thru and the lines between the first preset port and each other port,
// and the same reflect on every port.
class TrlCalibrationProcess : public CalibrationProcessBase
{
    Q_OBJECT

private:
    std::vector<std::unique_ptr<ICalibrationStep>> generateSteps() override;
    std::expected<std::unique_ptr<ICorrector>, calibration::CalibrationErrors> finishImpl() override;
    // The thru and the lines need a pair of ports. The first port is paired with each other one,
    // so two ports give one pair, four give three, and a single port gives none.
    bool isValidImpl() const override { return portPreset().ports.size() >= 2; }
};

class Measurement;

// For every pair of the measurement's ports, the measure types it can deliver there.
SupportedParameterTable supportedParameterTable(const Measurement& measurement);

// A new process for the type, owned by the caller.
std::unique_ptr<CalibrationProcessBase> makeCalibrationProcess(CalibrationType type);

} // namespace dud::core
