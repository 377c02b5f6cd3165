// The measurement system: display units of distances and temperatures, decimal places of the
// read-outs and the spin box steps; stored in the application settings' "measurement_system".
#pragma once

#include <dud/units/unittype.h>

#include <QObject>

#include <array>
#include <memory>
#include <vector>

// Holds the display preferences as QObjects that QML can bind to: unit choices limited to a
// domain, decimal places kept in arrays, and spin box steps with an automatic flag. A controller
// owns one object for each group and hands out plain pointers to them, so a view binds to the
// group's own properties and signals. Settings travel through the controller's save and recall,
// which take the same QSettings type as those of the decimal place and step groups.
class QSettings;

namespace dud::core {

// A value that only ever holds a member of its domain.
template <typename T> class ConstrainedValue
{
public:
    // The initial value is stored without a look at the domain, so the caller has to pass a member
    // of it.
    ConstrainedValue(std::vector<T> domain, T initial) : m_domain(std::move(domain)), m_value(initial) {}
    bool inDomain(T value) const
    {
        // The search compares with ==, in the order of the domain; an empty domain contains
        // nothing, and every later set is then ignored.
        return std::find(m_domain.begin(), m_domain.end(), value) != m_domain.end();
    }
    void setCurrentValue(T value)
    {
        // A value outside the domain is dropped without any result to the caller, and the old one
        // stays. With a domain of {1, 2} and a current 1, setting 3 leaves 1 and setting 2 gives
        // 2.
        if (inDomain(value))
            m_value = value;
    }
    T currentValue() const { return m_value; }

private:
    std::vector<T> m_domain;
    T m_value;
};

// Distance or temperature display unit, with conversions inside its domain.
class UnitTypeChoice : public QObject
{
    Q_OBJECT
    Q_PROPERTY(dud::units::UnitType currentUnitType READ currentUnitType WRITE setCurrentUnitType NOTIFY
                   currentUnitTypeChanged)

public:
    units::UnitType currentUnitType() const { return m_value.currentValue(); }
    // A type outside the domain keeps the value, but is still announced.
    void setCurrentUnitType(units::UnitType type);
    // Lets QML ask beforehand, since setting the property does not report whether the type was
    // accepted.
    Q_INVOKABLE bool inDomain(dud::units::UnitType type) const { return m_value.inDomain(type); }
    // NaN when either type lies outside the domain.
    Q_INVOKABLE virtual double convert(double value, dud::units::UnitType fromType,
                                       dud::units::UnitType toType) const = 0;

signals:
    void currentUnitTypeChanged();

protected:
    // Protected, so that a derived class decides the domain; no function here changes it
    // afterwards.
    UnitTypeChoice(std::vector<units::UnitType> domain, units::UnitType initial)
        : m_value(std::move(domain), initial)
    {}

private:
    ConstrainedValue<units::UnitType> m_value;
};

class DistanceUnitType : public UnitTypeChoice
{
    Q_OBJECT

public:
    // Takes no arguments, because the domain and the first unit that the base requires are chosen
    // inside the constructor.
    DistanceUnitType();
    double convert(double value, units::UnitType fromType, units::UnitType toType) const override;
};

class TemperatureUnitType : public UnitTypeChoice
{
    Q_OBJECT

public:
    TemperatureUnitType();
    double convert(double value, units::UnitType fromType, units::UnitType toType) const override;
};

// These bounds also reach QML through the controller's two constant properties, so an input field
// there can use the same limits as the C++ side.
constexpr int minDecimalPlaces = 2;
constexpr int maxDecimalPlaces = 10;
int clampDecimalPlaces(int places);

// Makes the property, getter, setter and change signal of one field. The class using it must
// provide an m_values array and setValue(int, int), and give each field its own index. For
// example, DUD_DECIMAL_FIELD(hertz, 1) yields hertz(), which reads m_values[1], and set_hertz(4),
// which calls setValue(1, 4). The setter emits nothing itself, so the signal is up to setValue.
// The expansion ends in a private section: what follows needs its own access label.
#define DUD_DECIMAL_FIELD(name, index)                                                                       \
    Q_PROPERTY(int name READ name WRITE set_##name NOTIFY name##Changed)                                     \
public:                                                                                                      \
    int name() const                                                                                         \
    {                                                                                                        \
        return m_values[index];                                                                              \
    }                                                                                                        \
    void set_##name(int places)                                                                              \
    {                                                                                                        \
        setValue(index, places);                                                                             \
    }                                                                                                        \
    Q_SIGNAL void name##Changed();                                                                           \
                                                                                                             \
private:

class GeneralDecimalPlaces : public QObject
{
    Q_OBJECT
    DUD_DECIMAL_FIELD(dB, 0)
    DUD_DECIMAL_FIELD(hertz, 1)
    DUD_DECIMAL_FIELD(seconds, 2)
    DUD_DECIMAL_FIELD(ohm, 3)
    DUD_DECIMAL_FIELD(degree, 4)
    DUD_DECIMAL_FIELD(faradAndHenry, 5)
    DUD_DECIMAL_FIELD(distance, 6)
    DUD_DECIMAL_FIELD(temperature, 7)
    DUD_DECIMAL_FIELD(watt, 8)
    DUD_DECIMAL_FIELD(plain, 9)

public:
    // Must stay above the highest field index, now 9: a further field with index 10 needs 11 here,
    // or its getter would read past the end of the array.
    static constexpr int fieldCount = 10;
    GeneralDecimalPlaces();
    Q_INVOKABLE void reset();
    void save(QSettings& settings) const;
    void recall(QSettings& settings);

private:
    // All the generated setters arrive here with an index instead of a name, so the matching
    // change signal has to be picked by that index.
    void setValue(int index, int places);
    // The braces set every entry to 0, which is below minDecimalPlaces; usable values have to be
    // filled in afterwards.
    std::array<int, fieldCount> m_values{};
};

class MarkerDecimalPlaces : public QObject
{
    Q_OBJECT
    DUD_DECIMAL_FIELD(stimulus, 0)
    DUD_DECIMAL_FIELD(response, 1)

public:
    MarkerDecimalPlaces();
    Q_INVOKABLE void reset();
    void save(QSettings& settings) const;
    void recall(QSettings& settings);

private:
    void setValue(int index, int places);
    // Sized by hand for indexes 0 and 1, which start anew because the array belongs to this class;
    // a third field needs a larger size.
    std::array<int, 2> m_values{};
};

#undef DUD_DECIMAL_FIELD

class UnitStepSetting : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool automatic READ automatic WRITE setAutomatic NOTIFY automaticChanged)
    Q_PROPERTY(double step READ step WRITE setStep NOTIFY stepChanged)

public:
    UnitStepSetting(double defaultStep, QObject* parent);
    bool automatic() const { return m_automatic; }
    void setAutomatic(bool automatic);
    // Returns the stored number whatever the automatic flag says, so a caller has to check
    // automatic() as well.
    double step() const { return m_step; }
    // Steps of 0 or less, and steps equal to the current one, are ignored.
    void setStep(double step);
    Q_INVOKABLE void reset();
    void save(QSettings& settings) const;
    void recall(QSettings& settings);

signals:
    void automaticChanged();
    void stepChanged();

private:
    // Kept apart from the current step and const, so that the default of this instance survives
    // every change of the step.
    const double m_defaultStep;
    bool m_automatic = true;
    // Has no initializer here, unlike the flag, so the constructor must set it.
    double m_step;
};

class UnitStepSettings : public QObject
{
    Q_OBJECT
    Q_PROPERTY(dud::core::UnitStepSetting* frequency READ frequency CONSTANT)
    Q_PROPERTY(dud::core::UnitStepSetting* power READ power CONSTANT)
    Q_PROPERTY(dud::core::UnitStepSetting* time READ time CONSTANT)

public:
    UnitStepSettings();
    UnitStepSetting* frequency() const { return m_frequency; }
    UnitStepSetting* power() const { return m_power; }
    UnitStepSetting* time() const { return m_time; }
    // QML's engine takes ownership of a parentless QObject returned by an invokable method, so the
    // settings returned here need a parent or they could be garbage collected.
    Q_INVOKABLE dud::core::UnitStepSetting* forUnitType(dud::units::UnitType unitType) const;
    Q_INVOKABLE void reset();
    void save(QSettings& settings) const;
    void recall(QSettings& settings);

private:
    // Plain pointers, and no destructor is declared here: the release of the three settings rests
    // on the QObject parent passed to their constructor.
    UnitStepSetting* m_frequency;
    UnitStepSetting* m_power;
    UnitStepSetting* m_time;
};

// Owns the five groups for its whole life. Their properties are CONSTANT, so QML does not look for
// a new pointer later: a recall has to change the group objects in place, since replacing one
// would leave bindings on a deleted object.
class MeasurementSystemController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(dud::core::DistanceUnitType* distanceUnitType READ distanceUnitType CONSTANT)
    Q_PROPERTY(dud::core::TemperatureUnitType* temperatureUnitType READ temperatureUnitType CONSTANT)
    Q_PROPERTY(dud::core::GeneralDecimalPlaces* generalDecimalPlaces READ generalDecimalPlaces CONSTANT)
    Q_PROPERTY(dud::core::MarkerDecimalPlaces* markerDecimalPlaces READ markerDecimalPlaces CONSTANT)
    Q_PROPERTY(dud::core::UnitStepSettings* unitStepSettings READ unitStepSettings CONSTANT)
    Q_PROPERTY(int minDecimalPlaces READ minimumDecimalPlaces CONSTANT)
    Q_PROPERTY(int maxDecimalPlaces READ maximumDecimalPlaces CONSTANT)

public:
    enum MeasurementViewType
    {
        // The explicit numbers keep each value fixed when entries are added or reordered.
        General = 0,
        MarkerStimulus = 1,
        MarkerResponse = 2
    };
    Q_ENUM(MeasurementViewType)

    MeasurementSystemController();
    ~MeasurementSystemController() override;

    // The pointers from these getters stay owned by the controller: callers must neither delete
    // them nor use them after it is gone.
    DistanceUnitType* distanceUnitType() const { return m_distance.get(); }
    TemperatureUnitType* temperatureUnitType() const { return m_temperature.get(); }
    GeneralDecimalPlaces* generalDecimalPlaces() const { return m_general.get(); }
    MarkerDecimalPlaces* markerDecimalPlaces() const { return m_marker.get(); }
    UnitStepSettings* unitStepSettings() const { return m_steps.get(); }
    // The name on the right is the namespace constant; the property of the same name adds no C++
    // member that could hide it.
    int minimumDecimalPlaces() const { return minDecimalPlaces; }
    int maximumDecimalPlaces() const { return maxDecimalPlaces; }
    Q_INVOKABLE bool isComplexUnitType(dud::units::UnitType type) const;

    // The unit choices declare no save or recall of their own, unlike the other three groups, so
    // their current types have to be handled at this level.
    void save(QSettings& settings) const;
    void recall(QSettings& settings);

private:
    std::unique_ptr<DistanceUnitType> m_distance;
    std::unique_ptr<TemperatureUnitType> m_temperature;
    std::unique_ptr<GeneralDecimalPlaces> m_general;
    std::unique_ptr<MarkerDecimalPlaces> m_marker;
    std::unique_ptr<UnitStepSettings> m_steps;
};

} // namespace dud::core
