// One step of a guided calibration that the user measures: one class of standard on one port
// (reflection step, also the reflect of a thru-reflect-line calibration) or a connection between
// two ports (one-path or transmission step, also a thru-reflect-line thru or line). Each step
// offers the kit's standards that fit its ports and cover the calibration's frequency range.
#pragma once

#include <dud/core/calibrationworkflow/calibrationtype.h>
#include <dud/core/calibrationworkflow/standardmeasure.h>
#include <dud/id.h>
#include <dud/objkit/collections.h>
#include <dud/objkit/listmodelbase.h>

#include <QFlags>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace dud::core {

// Models the measurements a user carries out during a calibration and what the views show of them.
// A common base keeps the kit, the measurer, the data pool and the standards on offer, while three
// concrete steps add their ports and their own test for being measured. The measurer and the kit
// are not constructor arguments, so both must be set before a step can be used. The concrete steps
// hand their standards to the base through setupSteps, and the views read them from the model
// returned by steps(). Code that needs the concrete kind of a step uses a visitor instead of
// casts, as the display class at the end does.
class CalibrationMeasurer;
class ClassCollection;
class GenderedSpecBasedConnector;
class ICalibrationKit;
class ITwoPortStandard;
class StandardView;
class OnePathCalibrationStep;
class ReflectionCalibrationStep;
class TransmissionCalibrationStep;

using SupportedParameterTable = QHash<vna::ScanPorts, QList<dud::id>>;

// Separates the step kinds by double dispatch. The overloads are pure virtual, so adding a kind of
// step here makes each visitor fail to compile until it handles the new kind.
class ICalibrationStepVisitor
{
public:
    virtual ~ICalibrationStepVisitor() = default;
    virtual void visit(const OnePathCalibrationStep& step) = 0;
    virtual void visit(const ReflectionCalibrationStep& step) = 0;
    virtual void visit(const TransmissionCalibrationStep& step) = 0;
};

// The classType and steps properties are CONSTANT, so QML bindings do not follow changes to them.
// The class and the model pointer must therefore stay the same for the life of a step; only the
// rows inside the model may change.
class ICalibrationStep : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int classType READ classTypeValue CONSTANT)
    Q_PROPERTY(bool inProgress READ inProgress NOTIFY inProgressChanged)
    Q_PROPERTY(bool measured READ isMeasured NOTIFY isMeasuredChanged)
    Q_PROPERTY(dud::core::StandardMeasureStepModel* steps READ steps CONSTANT)

public:
    using QObject::QObject;

    virtual void setMeasurer(CalibrationMeasurer* measurer) = 0;
    Q_INVOKABLE virtual void measure() = 0;
    Q_INVOKABLE virtual void cancel() = 0;
    // Not invokable, unlike measure and cancel, so QML cannot call it and C++ code has to.
    virtual void finalize() = 0;
    virtual bool isValid() const = 0;
    virtual bool isMeasured() const = 0;
    virtual bool inProgress() const = 0;
    virtual calibration::ClassType classType() const = 0;
    virtual StandardMeasureStepModel* steps() const = 0;
    virtual void accept(ICalibrationStepVisitor& visitor) const = 0;
    virtual void showOnlyPreferred(bool only) = 0;
    // An empty optional means that no error has been recorded.
    virtual std::optional<calibration::CalibrationErrors> error() const = 0;

    // Gives QML the class as a plain int. It goes through the virtual classType(), so a concrete
    // step needs no version of its own.
    int classTypeValue() const { return static_cast<int>(classType()); }

signals:
    void inProgressChanged();
    // isMeasured() is a computed answer and not a stored property, so bindings keep their old
    // value until this is emitted.
    void isMeasuredChanged();
};

class CalibrationStepBase : public ICalibrationStep
{
    Q_OBJECT

public:
    // The data pool is borrowed and must outlive the step. The kit stays null and the list of
    // standards empty until setKit is called.
    CalibrationStepBase(calibration::ClassType classType,
                        not_null<calibration::CalibrationDataPool*> dataPool,
                        const SupportedParameterTable& supported);
    ~CalibrationStepBase() override;

    void setMeasurer(CalibrationMeasurer* measurer) override { m_measurer = measurer; }
    void measure() override;
    void cancel() override;
    void finalize() override;
    // Looks at the model and not at m_preferred or m_others, so a standard counts only once it is
    // a row there.
    bool isValid() const override { return !m_model->isEmpty(); }
    bool inProgress() const override;
    calibration::ClassType classType() const override { return m_classType; }
    StandardMeasureStepModel* steps() const override { return m_model.get(); }
    void showOnlyPreferred(bool only) override;
    std::optional<calibration::CalibrationErrors> error() const override { return m_error; }

    void setKit(ICalibrationKit* kit);

    static bool isRangeFullyCovered(const std::vector<StandardView*>& standards, utils::Range<double> range);
    // The pointers returned are not owned by the caller and must not be used after the standards
    // are gone.
    static std::vector<StandardView*> standardsThatIntersectsRange(const ClassCollection& collection,
                                                                   utils::Range<double> range);

signals:
    void kitChanged();

protected:
    ICalibrationKit* kit() const { return m_kit; }
    calibration::CalibrationDataPool* dataPool() const { return m_dataPool; }
    // Replaces an earlier error. It takes a plain value, so it cannot be used to clear one.
    void setError(calibration::CalibrationErrors error) { m_error = error; }
    utils::Range<double> measurementRange() const;
    bool canMeasure(const std::vector<MeasureParameter>& parameters) const;
    // Takes ownership of the steps. This one-list form is the one concrete steps can use; the form
    // that takes the list already split into preferred and other steps is private to the base.
    void setupSteps(std::vector<std::unique_ptr<IStandardMeasureStep>> steps);

private:
    void setupSteps(std::vector<std::unique_ptr<IStandardMeasureStep>> preferred,
                    std::vector<std::unique_ptr<IStandardMeasureStep>> others);
    void updateStepsModel();
    void updateStepsStatuses(IStandardMeasureStep* except);

    calibration::ClassType m_classType;
    // Not owned. The constructor takes a not_null, so dataPool() needs no null check.
    calibration::CalibrationDataPool* m_dataPool;
    // A plain pointer that does not reset itself when the kit is destroyed, so the kit must
    // outlive its use here or be replaced through setKit.
    ICalibrationKit* m_kit = nullptr;
    std::unique_ptr<StandardMeasureStepModel> m_model;
    // Turns null by itself when the measurer is destroyed, so test it before each use.
    QPointer<CalibrationMeasurer> m_measurer;
    SupportedParameterTable m_supported;
    bool m_showOnlyPreferred = true;
    // Both lists own their steps, so a step hidden by the preferred filter stays alive. Being
    // declared after m_model, they are destroyed before it.
    std::vector<std::unique_ptr<IStandardMeasureStep>> m_preferred;
    std::vector<std::unique_ptr<IStandardMeasureStep>> m_others;
    std::optional<calibration::CalibrationErrors> m_error;
};

// Receiver and source have the same type, so swapping them compiles but reverses the measured
// direction. The constructor takes no class type, unlike the other two steps, and has to supply it
// to the base itself.
class OnePathCalibrationStep : public CalibrationStepBase
{
    Q_OBJECT

public:
    OnePathCalibrationStep(const CalibrationPort& receiver, const CalibrationPort& source,
                           not_null<calibration::CalibrationDataPool*> dataPool,
                           const SupportedParameterTable& supported);

    bool isMeasured() const override;
    // Repeated in each concrete step because the static type of *this selects the visit overload;
    // the base class has no overload that would fit.
    void accept(ICalibrationStepVisitor& visitor) const override { visitor.visit(*this); }
    const CalibrationPort& receiverPort() const { return m_receiver; }
    const CalibrationPort& sourcePort() const { return m_source; }

private:
    // Not virtual, so the base cannot call it. What the base offers to concrete steps on a change
    // of kit is the kitChanged signal.
    void updateSteps();

    // Ports are copies, so later edits to a port preset do not reach a step that already exists.
    CalibrationPort m_receiver;
    CalibrationPort m_source;
};

class ReflectionCalibrationStep : public CalibrationStepBase
{
    Q_OBJECT

public:
    ReflectionCalibrationStep(const CalibrationPort& port, calibration::ClassType classType,
                              not_null<calibration::CalibrationDataPool*> dataPool,
                              const SupportedParameterTable& supported);

    bool isMeasured() const override;
    void accept(ICalibrationStepVisitor& visitor) const override { visitor.visit(*this); }
    const CalibrationPort& port() const { return m_port; }

private:
    void updateSteps();

    CalibrationPort m_port;
};

namespace calibrationstep {
Q_NAMESPACE
enum class TransmissionStandardType : int
{
    // Each value is a separate bit so that kinds can be combined: FlushThru with DefinedThru is 1
    // | 4 = 5. A new kind has to take the next free bit, 16.
    FlushThru = 1,
    UnknownThru = 2,
    DefinedThru = 4,
    // The thrus of the kit's thru-reflect-line family instead of its SOLT thrus.
    TrlThru = 8
};
Q_FLAG_NS(TransmissionStandardType)
Q_DECLARE_FLAGS(TransmissionStandardTypes, TransmissionStandardType)
} // namespace calibrationstep

class TransmissionCalibrationStep : public CalibrationStepBase
{
    Q_OBJECT

public:
    TransmissionCalibrationStep(const CalibrationPort& port1, const CalibrationPort& port2,
                                calibration::ClassType classType,
                                calibrationstep::TransmissionStandardTypes types,
                                not_null<calibration::CalibrationDataPool*> dataPool,
                                const SupportedParameterTable& supported);

    bool isMeasured() const override;
    void accept(ICalibrationStepVisitor& visitor) const override { visitor.visit(*this); }
    // Keeps the order given to the constructor and does not sort: a step built with ports 3 and 1
    // returns {3, 1}.
    std::pair<int, int> vnaPorts() const { return {m_port1.index, m_port2.index}; }
    calibrationstep::TransmissionStandardTypes types() const { return m_types; }

private:
    void updateSteps();

    CalibrationPort m_port1;
    CalibrationPort m_port2;
    calibrationstep::TransmissionStandardTypes m_types;
};

// The steps of a process, owned, in step order.
class CalibrationStepsModel
    : public objkit::ValueCollection<std::unique_ptr<ICalibrationStep>, objkit::details::get_ptr<ICalibrationStep>>
{
    Q_OBJECT

public:
    enum class Role : int
    {
        // Starts at 256, the value of Qt::UserRole, to stay clear of the roles Qt reserves.
        Value = 256,
        FirstPortIndex = 257,
        SecondPortIndex = 258
    };
    Q_ENUM(Role)

    CalibrationStepsModel();
    ~CalibrationStepsModel() override;

    QVariant get(int row, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The row goes straight to the collection's operator[], so pass an existing one. The model
    // keeps ownership of the step returned.
    ICalibrationStep* at(int row) const { return (*this)[row]; }
};

// Display values of a step for QML.
class CalibrationStepDisplayProperties : public QObject, private ICalibrationStepVisitor
{
    Q_OBJECT
    Q_PROPERTY(dud::core::ICalibrationStep* step READ step WRITE setStep NOTIFY stepChanged)
    Q_PROPERTY(QString connectionName READ connectionName NOTIFY connectionNameChanged)
    Q_PROPERTY(int firstPortIndex READ firstPortIndex NOTIFY portsChanged)
    Q_PROPERTY(int secondPortIndex READ secondPortIndex NOTIFY portsChanged)
    Q_PROPERTY(QString className READ className NOTIFY classNameChanged)

public:
    // Can be created without a step and given one later; until then the names are empty and both
    // port indexes are 0.
    explicit CalibrationStepDisplayProperties(ICalibrationStep* step = nullptr, QObject* parent = nullptr);

    ICalibrationStep* step() const { return m_step; }
    void setStep(ICalibrationStep* step);
    const QString& connectionName() const { return m_connectionName; }
    const QString& className() const { return m_className; }
    int firstPortIndex() const { return m_first; }
    int secondPortIndex() const { return m_second; }

signals:
    void stepChanged();
    void connectionNameChanged();
    void classNameChanged();
    void portsChanged();

private:
    // These overloads run when a step's accept receives this object. The visitor base is private,
    // so outside code cannot pass it as a visitor.
    void visit(const OnePathCalibrationStep& step) override;
    void visit(const ReflectionCalibrationStep& step) override;
    void visit(const TransmissionCalibrationStep& step) override;
    void refresh();
    void setConnectionName(const QString& name);
    void setClassName(const QString& name);
    // Sets both indexes together because they share the portsChanged signal.
    void setPorts(int first, int second);
    void setClassNameOf(const ICalibrationStep& step);

    // The step is owned elsewhere and may be destroyed while it is shown; the pointer then becomes
    // null.
    QPointer<ICalibrationStep> m_step;
    QString m_connectionName;
    QString m_className;
    int m_first = 0;
    int m_second = 0;
};

// A flush thru joins the two ports directly with no standard in between, so the answer depends on
// both connectors: a male and a female of the same type can mate, two males cannot.
bool isFlushThruPossible(const CalibrationPort& a, const CalibrationPort& b);
bool portMatchesConnector(const CalibrationPort& port, const GenderedSpecBasedConnector& connector);
bool portsMatchStandard(const CalibrationPort& first, const CalibrationPort& second,
                        const ITwoPortStandard& standard);
ClassCollection* soltClassCollection(calibration::ClassType type, const ICalibrationKit* kit);
// What a thru between the two ports is made of: the media of the ports' connectors (coaxial, or a
// waveguide with its cutoff), each taken from a thru standard of the kit with that connector or
// else from the kit's connector library; unknown when either port's connector is neither or not found.
calibration::ThruMedium thruMediumBetween(const CalibrationPort& first, const CalibrationPort& second,
                                          const ICalibrationKit& kit);

} // namespace dud::core

// Without these operators, two values of the scoped enum could not be combined with |.
Q_DECLARE_OPERATORS_FOR_FLAGS(dud::core::calibrationstep::TransmissionStandardTypes)
