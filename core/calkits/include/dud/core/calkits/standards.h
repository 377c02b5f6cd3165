// Calibration standards: opens, shorts, loads, thrus and lines described by a Netcalc model or
// by measured data, with their connectors, frequency ranges and offsets.
#pragma once

#include <dud/core/calkits/connectors.h>
#include <dud/core/calkits/tractviews.h>
#include <dud/core/collections/boundedrange.h>

#include <netcalc/standards/databased.h>
#include <netcalc/standards/loadmodels.h>
#include <netcalc/standards/openmodel.h>
#include <netcalc/standards/shortmodel.h>
#include <netcalc/standards/thrumodels.h>

#include <QObject>

#include <complex>
#include <memory>
#include <span>
#include <vector>

namespace dud::core {

namespace StandardViewEnums {
// Gives the namespace a meta-object, which Q_ENUM_NS needs. The class info below keeps the enum
// classes scoped in QML, so a value is reached through its enum name, as in StandardType.Open.
Q_NAMESPACE
Q_CLASSINFO("RegisterEnumClassesUnscoped", "false")

enum class StandardType
{
    // The numbers are written out so that inserting an entry cannot silently shift the others
    // wherever a value is kept or passed as an integer.
    Open = 0,
    Short = 1,
    Load = 2,
    Thru = 3,
    Line = 4,
};
Q_ENUM_NS(StandardType)

enum class DefinitionType
{
    // Names how a standard is described, separately from what it is: DataBased is not bound to one
    // StandardType, which is why makeStandard() takes both values.
    OpenModel = 0,
    ShortModel = 1,
    LoadMatchedModel = 2,
    LoadArbitraryModel = 3,
    LoadSlidingModel = 4,
    ThruModel = 5,
    LineModel = 6,
    DataBased = 7,
};
Q_ENUM_NS(DefinitionType)
} // namespace StandardViewEnums

// The frequency range every model-based standard may take, in hertz.
inline constexpr double standardFrequencyLimit = 200e9;

// Common base of one-port and two-port standards. The range is read-only at this level; writable
// limits appear only in the model-based types. The signals carry no value, so a listener reads the
// limit again.
class IStandard : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    virtual double minimumFrequency() const = 0;
    virtual double maximumFrequency() const = 0;

signals:
    void minimumFrequencyChanged();
    void maximumFrequencyChanged();
};

class IOnePortStandard : public IStandard
{
    Q_OBJECT
    Q_PROPERTY(dud::core::GenderedSpecBasedConnector* connector READ connector NOTIFY connectorChanged)

public:
    using IStandard::IStandard;
    virtual const vna::cstd::IOnePortDefinition* definition() const = 0;
    virtual const GenderedSpecBasedConnector* connector() const = 0;
    // The const overload gives read-only access, while this one serves the property. The standard
    // keeps ownership, and the object can be replaced, so fetch it again after connectorChanged()
    // rather than storing the pointer.
    virtual GenderedSpecBasedConnector* connector() = 0;

signals:
    void connectorChanged();
};

// Adds setters for the range and declares the frequency properties as writable. Measured standards
// derive from IOnePortStandard directly and so offer no way to set a limit by hand.
class IOnePortModelBasedStandard : public IOnePortStandard
{
    Q_OBJECT
    Q_PROPERTY(double minimumFrequency READ minimumFrequency WRITE setMinimumFrequency NOTIFY
                   minimumFrequencyChanged)
    Q_PROPERTY(double maximumFrequency READ maximumFrequency WRITE setMaximumFrequency NOTIFY
                   maximumFrequencyChanged)

public:
    using IOnePortStandard::IOnePortStandard;
    virtual void setMinimumFrequency(double frequency) = 0;
    virtual void setMaximumFrequency(double frequency) = 0;
};

// Two-port counterpart of IOnePortStandard, with a separate change signal for each connector. It
// declares no frequency setters, so code holding only this interface cannot change the range.
class ITwoPortStandard : public IStandard
{
    Q_OBJECT
    Q_PROPERTY(dud::core::GenderedSpecBasedConnector* connector1 READ connector1 NOTIFY connector1Changed)
    Q_PROPERTY(dud::core::GenderedSpecBasedConnector* connector2 READ connector2 NOTIFY connector2Changed)

public:
    using IStandard::IStandard;
    virtual const vna::cstd::ITwoPortDefinition* definition() const = 0;
    virtual const GenderedSpecBasedConnector* connector1() const = 0;
    virtual GenderedSpecBasedConnector* connector1() = 0;
    virtual const GenderedSpecBasedConnector* connector2() const = 0;
    virtual GenderedSpecBasedConnector* connector2() = 0;

signals:
    void connector1Changed();
    void connector2Changed();
};

// The range of a model-based standard: bounds [0, 200 GHz], set from the connector.
class StandardFrequencyRange : public BoundedRange<double>
{
public:
    StandardFrequencyRange();
    void setFromSpecification(const IConnectorSpecification* specification);
    void setMinimum(double frequency);
    void setMaximum(double frequency);
};

// The offset a specification asks for: a coaxial or a waveguide tract with its view; nothing
// for other media.
struct StandardOffset
{
    // Both pointers are empty for media without an offset, so test them before use. The caller
    // owns the view and the tract separately and has to keep both for as long as they are in use.
    std::unique_ptr<ITractView> view;
    std::unique_ptr<vna::cstd::ITract> tract;
};
// Takes a plain pointer and so does not take over the specification; ownership of the results
// passes to the caller through the returned struct.
StandardOffset createTract(IConnectorSpecification* specification);

// Common part of the one-port standards with a model: it owns the model, the connector and the
// range. As a template it cannot have Q_OBJECT, so it uses the signals declared in its base
// classes, and each concrete standard adds its own properties.
template <class Model> class OnePortModelBasedStandard : public IOnePortModelBasedStandard
{
public:
    OnePortModelBasedStandard(std::unique_ptr<Model> model,
                              std::unique_ptr<IConnectorSpecification> specification)
        : m_model(std::move(model)), m_connector(std::make_unique<GenderedSpecBasedConnector>(
                                         std::shared_ptr<IConnectorSpecification>(std::move(specification))))
    {
        // The range is filled before the signals are connected, so construction itself announces
        // no frequency change.
        updateStdFrequencies();
        // These connections are the only source of the frequency signals in this template. The
        // setters below merely change the range, and the range reports what really changed.
        connect(&m_range, &BoundedRangeSignals::minChanged, this, &IStandard::minimumFrequencyChanged);
        connect(&m_range, &BoundedRangeSignals::maxChanged, this, &IStandard::maximumFrequencyChanged);
    }

    double minimumFrequency() const override { return m_range.min(); }
    double maximumFrequency() const override { return m_range.max(); }
    const vna::cstd::IOnePortDefinition* definition() const override { return m_model.get(); }
    const GenderedSpecBasedConnector* connector() const override { return m_connector.get(); }
    GenderedSpecBasedConnector* connector() override { return m_connector.get(); }
    // Emits nothing itself; a change is announced through the connection from m_range made in the
    // constructor.
    void setMinimumFrequency(double frequency) override { m_range.setMinimum(frequency); }
    void setMaximumFrequency(double frequency) override { m_range.setMaximum(frequency); }
    const Model* model() const { return m_model.get(); }

protected:
    // Replaces the whole connector object instead of editing it. Protected, so that each derived
    // class can publish its own version with the specification types it accepts. The model is not
    // touched here, so a model that depends on the specification has to be updated by the derived
    // class.
    void setConnector(std::unique_ptr<IConnectorSpecification> specification)
    {
        // A null specification leaves the connector and the range as they were and emits nothing.
        if (!specification)
            return;
        // The assignment destroys the old connector, so pointers obtained from connector() before
        // this line are dangling after it.
        m_connector = std::make_unique<GenderedSpecBasedConnector>(
            std::shared_ptr<IConnectorSpecification>(std::move(specification)));
        // The new range is taken before connectorChanged() is emitted, so a listener that reads
        // the limits in response sees those of the new connector. Frequency signals therefore
        // arrive first. Limits set by hand are not restored here.
        updateStdFrequencies();
        emit connectorChanged();
    }
    void updateStdFrequencies() { m_range.setFromSpecification(m_connector->specification()); }

    StandardFrequencyRange m_range;
    std::unique_ptr<Model> m_model;
    std::unique_ptr<GenderedSpecBasedConnector> m_connector;
};

// An open with a coaxial offset and four coefficients, which are read straight from the model so
// that no second copy can drift from it. The constructor and setConnector() take a coaxial
// specification by type, so another medium is ruled out at compile time.
class OpenStandard : public OnePortModelBasedStandard<vna::cstd::OpenModel>
{
    Q_OBJECT
    Q_PROPERTY(dud::core::CoaxialTractView* tract READ tract CONSTANT)
    Q_PROPERTY(double c0 READ c0 WRITE setC0 NOTIFY c0Changed)
    Q_PROPERTY(double c1 READ c1 WRITE setC1 NOTIFY c1Changed)
    Q_PROPERTY(double c2 READ c2 WRITE setC2 NOTIFY c2Changed)
    Q_PROPERTY(double c3 READ c3 WRITE setC3 NOTIFY c3Changed)

public:
    explicit OpenStandard(std::unique_ptr<CoaxialConnectorSpecification> connector);

    // Points to a member held by value, so the address is the same for the life of the standard;
    // this is what lets the property be CONSTANT. Do not delete it.
    CoaxialTractView* tract() { return &m_tractView; }
    double c0() const { return m_model->c0(); }
    double c1() const { return m_model->c1(); }
    double c2() const { return m_model->c2(); }
    double c3() const { return m_model->c3(); }
    void setC0(double value);
    void setC1(double value);
    void setC2(double value);
    void setC3(double value);
    // Hides the protected setConnector() of the template, which accepts any specification. A call
    // on an OpenStandard can therefore only pass a coaxial one.
    void setConnector(std::unique_ptr<CoaxialConnectorSpecification> connector);
    // Takes a copy of a library specification; other than coaxial ones are refused.
    Q_INVOKABLE void cloneConnector(dud::core::IConnectorSpecification* connector);

signals:
    void c0Changed();
    void c1Changed();
    void c2Changed();
    void c3Changed();

private:
    void updateModel();

    // As a member of the derived class it is destroyed before m_model, which lives in the base.
    // Moving the model here would change that order.
    CoaxialTractView m_tractView;
};

// Unlike the open, a short may be coaxial or waveguide, so its offset view is held through the
// interface and can be of either kind. That is why tract has a change signal here instead of being
// CONSTANT.
class ShortStandard : public OnePortModelBasedStandard<vna::cstd::ShortModel>
{
    Q_OBJECT
    Q_PROPERTY(dud::core::ITractView* tract READ tract NOTIFY tractChanged)
    Q_PROPERTY(double l0 READ l0 WRITE setL0 NOTIFY l0Changed)
    Q_PROPERTY(double l1 READ l1 WRITE setL1 NOTIFY l1Changed)
    Q_PROPERTY(double l2 READ l2 WRITE setL2 NOTIFY l2Changed)
    Q_PROPERTY(double l3 READ l3 WRITE setL3 NOTIFY l3Changed)

public:
    // The specification must be coaxial or waveguide.
    explicit ShortStandard(std::unique_ptr<IConnectorSpecification> connector);

    ITractView* tract() const { return m_tractView.get(); }
    // Reads as zero while there is no model, so the properties can be queried at any time; a zero
    // alone does not prove that a model is present. The same goes for l1 to l3.
    double l0() const { return m_model ? m_model->l0() : 0.0; }
    double l1() const { return m_model ? m_model->l1() : 0.0; }
    double l2() const { return m_model ? m_model->l2() : 0.0; }
    double l3() const { return m_model ? m_model->l3() : 0.0; }
    void setL0(double value);
    void setL1(double value);
    void setL2(double value);
    void setL3(double value);
    // Specifications other than coaxial or waveguide are refused.
    void setConnector(std::unique_ptr<IConnectorSpecification> connector);
    Q_INVOKABLE void cloneConnector(dud::core::IConnectorSpecification* connector);

signals:
    void l0Changed();
    void l1Changed();
    void l2Changed();
    void l3Changed();
    void tractChanged();

private:
    // Gets the coefficients apart from the specification, so a caller can pass on those of an
    // existing model when the connector changes. The new model is returned as an owning pointer,
    // the form setDefinition() takes.
    std::unique_ptr<vna::cstd::ShortModel> createModel(IConnectorSpecification* specification,
                                                       const vna::cstd::Inductance& inductance);
    void setDefinition(std::unique_ptr<vna::cstd::ShortModel> model);

    // Can be replaced by another view, so a pointer from tract() must be fetched again after
    // tractChanged().
    std::unique_ptr<ITractView> m_tractView;
};

// Has neither offset nor coefficients to edit: beyond the connector, only the frequency range
// inherited from the template can be set.
class LoadMatchedStandard : public OnePortModelBasedStandard<vna::cstd::LoadMatchedModel>
{
    Q_OBJECT

public:
    explicit LoadMatchedStandard(std::unique_ptr<IConnectorSpecification> connector);
    void setConnector(std::unique_ptr<IConnectorSpecification> connector);
    // Takes a plain pointer because a unique_ptr cannot be passed from QML; code that already owns
    // a specification uses setConnector() instead.
    Q_INVOKABLE void cloneConnector(dud::core::IConnectorSpecification* connector);
};

// Offers the same interface as the matched load and differs in the model type, which is what
// definition() hands to the calculation.
class LoadSlidingStandard : public OnePortModelBasedStandard<vna::cstd::LoadSlidingModel>
{
    Q_OBJECT

public:
    explicit LoadSlidingStandard(std::unique_ptr<IConnectorSpecification> connector);
    void setConnector(std::unique_ptr<IConnectorSpecification> connector);
    Q_INVOKABLE void cloneConnector(dud::core::IConnectorSpecification* connector);
};

// A load with editable resistance and inductance behind a coaxial offset. As in OpenStandard, the
// values live in the model, the view is a member with a fixed address, and the signatures accept
// only coaxial specifications.
class LoadArbitraryStandard : public OnePortModelBasedStandard<vna::cstd::LoadArbitraryModel>
{
    Q_OBJECT
    Q_PROPERTY(dud::core::CoaxialTractView* tract READ tract CONSTANT)
    Q_PROPERTY(double resistance READ resistance WRITE setResistance NOTIFY resistanceChanged)
    Q_PROPERTY(double inductance READ inductance WRITE setInductance NOTIFY inductanceChanged)

public:
    explicit LoadArbitraryStandard(std::unique_ptr<CoaxialConnectorSpecification> connector);

    CoaxialTractView* tract() { return &m_tractView; }
    double resistance() const { return m_model->resistance(); }
    double inductance() const { return m_model->inductance(); }
    void setResistance(double value);
    void setInductance(double value);
    void setConnector(std::unique_ptr<CoaxialConnectorSpecification> connector);
    Q_INVOKABLE void cloneConnector(dud::core::IConnectorSpecification* connector);

signals:
    void resistanceChanged();
    void inductanceChanged();

private:
    void updateModel();

    CoaxialTractView m_tractView;
};

// Keeps its own range, model and connectors, since the template is for one-port standards only.
// One specification serves the whole standard, so the connector is set once and not per port,
// unlike in TwoPortDataBasedStandard.
class ThruStandard : public ITwoPortStandard
{
    Q_OBJECT
    Q_PROPERTY(dud::core::ITractView* tract READ tract NOTIFY tractChanged)
    Q_PROPERTY(double minimumFrequency READ minimumFrequency WRITE setMinimumFrequency NOTIFY
                   minimumFrequencyChanged)
    Q_PROPERTY(double maximumFrequency READ maximumFrequency WRITE setMaximumFrequency NOTIFY
                   maximumFrequencyChanged)
    Q_PROPERTY(dud::core::IConnectorSpecification* connectorSpecification READ connectorSpecification NOTIFY
                   connectorSpecificationChanged)

public:
    // The specification must be coaxial or waveguide.
    explicit ThruStandard(std::unique_ptr<IConnectorSpecification> connector);
    ~ThruStandard() override;

    double minimumFrequency() const override { return m_range.min(); }
    double maximumFrequency() const override { return m_range.max(); }
    // Not part of ITwoPortStandard and not virtual, so a caller needs a ThruStandard to use it, or
    // the property of the same name.
    void setMinimumFrequency(double frequency) { m_range.setMinimum(frequency); }
    void setMaximumFrequency(double frequency) { m_range.setMaximum(frequency); }
    const vna::cstd::ITwoPortDefinition* definition() const override { return m_model.get(); }
    const GenderedSpecBasedConnector* connector1() const override { return m_connector1.get(); }
    GenderedSpecBasedConnector* connector1() override { return m_connector1.get(); }
    const GenderedSpecBasedConnector* connector2() const override { return m_connector2.get(); }
    GenderedSpecBasedConnector* connector2() override { return m_connector2.get(); }
    IConnectorSpecification* connectorSpecification() const
    {
        // Reads the specification from the first connector only, and gives null while that
        // connector is absent. The connector keeps ownership of the result.
        return m_connector1 ? m_connector1->specification() : nullptr;
    }
    ITractView* tract() const { return m_tractView.get(); }

    // Specifications other than coaxial or waveguide are refused.
    void setConnector(std::unique_ptr<IConnectorSpecification> connector);
    Q_INVOKABLE void cloneConnector(dud::core::IConnectorSpecification* connector);

signals:
    void tractChanged();
    void connectorSpecificationChanged();

private:
    std::unique_ptr<vna::cstd::ThruModel> createModel(IConnectorSpecification* specification);
    void updateStdFrequencies();
    void updateDefinition();

    StandardFrequencyRange m_range;
    std::unique_ptr<GenderedSpecBasedConnector> m_connector1;
    std::unique_ptr<GenderedSpecBasedConnector> m_connector2;
    std::unique_ptr<ITractView> m_tractView;
    std::unique_ptr<vna::cstd::ThruModel> m_model;
};

// A one-port standard described by measured points. Its limits are read-only properties, and the
// point count and emptiness are computed from the model, so there is no separate counter to keep
// in step when data changes.
class OnePortDataBasedStandard : public IOnePortStandard
{
    Q_OBJECT
    Q_PROPERTY(double minimumFrequency READ minimumFrequency NOTIFY minimumFrequencyChanged)
    Q_PROPERTY(double maximumFrequency READ maximumFrequency NOTIFY maximumFrequencyChanged)
    Q_PROPERTY(int points READ points NOTIFY pointsChanged)
    Q_PROPERTY(bool empty READ empty NOTIFY emptyChanged)

public:
    // Returns no status, unlike setData(), so use empty() afterwards to see whether any points are
    // held.
    OnePortDataBasedStandard(std::unique_ptr<IConnectorSpecification> connector,
                             const std::vector<double>& frequencies,
                             const std::vector<std::complex<double>>& data);

    double minimumFrequency() const override;
    double maximumFrequency() const override;
    const vna::cstd::IOnePortDefinition* definition() const override { return m_model.get(); }
    const GenderedSpecBasedConnector* connector() const override { return m_connector.get(); }
    GenderedSpecBasedConnector* connector() override { return m_connector.get(); }

    // Refused (false, nothing changes) unless there is one value per frequency and the
    // frequencies are finite and ascending.
    bool setData(const std::vector<double>& frequencies, const std::vector<std::complex<double>>& data);
    Q_INVOKABLE void clear();
    // A view into the model's own storage, not a copy. Do not keep it across setData() or clear(),
    // which change the data behind it. The span from data() has the same limit.
    std::span<const double> frequency() const { return m_model->frequency(); }
    std::span<const std::complex<double>> data() const { return m_model->data(); }
    int points() const { return static_cast<int>(m_model->frequency().size()); }
    // Derived from points(), so zero frequencies and empty are the same state; pointsChanged() and
    // emptyChanged() stay separate because going from 10 to 20 points changes the count but not
    // the emptiness.
    bool empty() const { return points() == 0; }

    void setConnector(std::unique_ptr<IConnectorSpecification> connector);
    Q_INVOKABLE void cloneConnector(dud::core::IConnectorSpecification* connector);

signals:
    void pointsChanged();
    void emptyChanged();

private:
    std::unique_ptr<vna::cstd::OnePortDatabased> m_model;
    std::unique_ptr<GenderedSpecBasedConnector> m_connector;
};

// A measured two-port whose connectors are set one by one and may differ in specification. Besides
// the data it holds a reversed flag, which setData() receives along with the lists.
class TwoPortDataBasedStandard : public ITwoPortStandard
{
    Q_OBJECT
    Q_PROPERTY(double minimumFrequency READ minimumFrequency NOTIFY minimumFrequencyChanged)
    Q_PROPERTY(double maximumFrequency READ maximumFrequency NOTIFY maximumFrequencyChanged)
    Q_PROPERTY(int points READ points NOTIFY pointsChanged)
    Q_PROPERTY(bool empty READ empty NOTIFY emptyChanged)
    Q_PROPERTY(bool reversed READ reversed NOTIFY reversedChanged)

public:
    // data: S11, S21, S12, S22, one value per frequency each; other data starts empty.
    TwoPortDataBasedStandard(std::unique_ptr<IConnectorSpecification> connector1,
                             std::unique_ptr<IConnectorSpecification> connector2,
                             const std::vector<double>& frequencies,
                             const std::vector<std::vector<std::complex<double>>>& data);

    double minimumFrequency() const override;
    double maximumFrequency() const override;
    const vna::cstd::ITwoPortDefinition* definition() const override { return m_model.get(); }
    const GenderedSpecBasedConnector* connector1() const override { return m_connector1.get(); }
    GenderedSpecBasedConnector* connector1() override { return m_connector1.get(); }
    const GenderedSpecBasedConnector* connector2() const override { return m_connector2.get(); }
    GenderedSpecBasedConnector* connector2() override { return m_connector2.get(); }

    // Refused (false, nothing changes) unless there are four lists with one value per
    // frequency and the frequencies are finite and ascending.
    bool setData(const std::vector<double>& frequencies,
                 const std::vector<std::vector<std::complex<double>>>& data, bool reversed);
    Q_INVOKABLE void clear();
    Q_INVOKABLE void reverse();
    std::span<const double> frequency() const { return m_model->frequency(); }
    // The outer index selects the parameter and the inner one the frequency. With data present,
    // data()[1][3] is S21 at frequency()[3]. Check empty() before indexing, and do not keep the
    // span across a change of data.
    std::span<const std::vector<std::complex<double>>> data() const { return m_model->data(); }
    int points() const { return static_cast<int>(m_model->frequency().size()); }
    bool empty() const { return points() == 0; }
    // Reports the stored flag, not something derived from the values, so the data alone cannot
    // tell whether it was reversed.
    bool reversed() const { return m_reversed; }

    void setConnector1(std::unique_ptr<IConnectorSpecification> connector);
    void setConnector2(std::unique_ptr<IConnectorSpecification> connector);
    Q_INVOKABLE void cloneConnector1(dud::core::IConnectorSpecification* connector);
    Q_INVOKABLE void cloneConnector2(dud::core::IConnectorSpecification* connector);

signals:
    void pointsChanged();
    void emptyChanged();
    void reversedChanged();

private:
    bool m_reversed = false;
    std::unique_ptr<GenderedSpecBasedConnector> m_connector1;
    std::unique_ptr<GenderedSpecBasedConnector> m_connector2;
    std::unique_ptr<vna::cstd::TwoPortDatabased> m_model;
};

// Fills a data-based standard from a Touchstone file; a file that cannot be read, or one with too
// few ports for the standard, changes nothing and leaves errorString saying why (empty after a
// file was taken).
class StandardTouchstoneHelper : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString errorString READ errorString NOTIFY errorStringChanged)

public:
    using QObject::QObject;
    // Returns nothing, so the outcome has to be read from errorString() after the call. The
    // standard arrives as the general interface, and its port count decides how many ports the
    // file must have.
    Q_INVOKABLE void read(dud::core::IStandard* standard, const QString& path);
    QString errorString() const { return m_errorString; }

signals:
    void errorStringChanged();

private:
    void setErrorString(const QString& text);

    // Holds the result of the latest read only; an empty text also describes a helper that has
    // read nothing yet.
    QString m_errorString;
};

QList<StandardViewEnums::DefinitionType> supportedDefinitionsOf(StandardViewEnums::StandardType type);
// Needs both values, because a definition such as DataBased does not determine the type of the
// standard by itself. The list is returned by value, so a caller may change its copy.
QList<ConnectorEnums::MediaType> supportedMediaOf(StandardViewEnums::StandardType type,
                                                  StandardViewEnums::DefinitionType definition);
// Null when the specification does not suit the definition or the definition is unknown.
std::unique_ptr<IStandard> makeStandard(StandardViewEnums::StandardType type,
                                        StandardViewEnums::DefinitionType definition,
                                        std::unique_ptr<IConnectorSpecification> specification);

} // namespace dud::core
