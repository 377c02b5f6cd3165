/*
 * Keeps the chosen distance and temperature units, the numbers of decimal places and the step
 * sizes, converts values between units, and stores it all in QSettings. The controller owns one
 * object for each kind of setting, and save and recall hand the same QSettings down to them, with
 * a settings group opened around each call. Recalled values pass through the ordinary setters, so
 * decimal places are clamped, steps are checked, and a signal goes out only for a value that
 * differs. Recall reads a version number first, which decides how the unit types are decoded and
 * whether steps are read at all.
 */
#include <dud/core/frame/measurementsystem.h>

#include <dud/objkit/readsettings.h>

#include <QDebug>
#include <QSettings>

#include <cmath>
#include <limits>

namespace dud::core {

namespace {

using units::UnitType;

// The result of a conversion with a unit outside the domain. It compares unequal even to itself,
// so callers have to test for it with std::isnan.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double fiveNinths = 0.5555555555555556;

// An entry's position is the index used by setValue, by generalDefaults and by the notifier table,
// so all of them must keep one order. The strings are also the stored keys: after renaming one,
// recall no longer finds the old value and takes the default.
constexpr std::array<const char*, GeneralDecimalPlaces::fieldCount> generalKeys = {
    "general_decimal_places_db",       "general_hertz_decimal_places_hertz",
    "general_decimal_places_seconds",  "general_decimal_places_ohm",
    "general_decimal_places_degree",   "general_decimal_places_farad_and_henry",
    "general_decimal_places_distance", "general_decimal_places_temperature",
    "general_decimal_places_watt",     "general_decimal_places_plain",
};
// Matched to generalKeys by position: index 1, hertz, starts with 6 places and index 4, degree,
// with 2.
constexpr std::array<int, GeneralDecimalPlaces::fieldCount> generalDefaults = {4, 6, 3, 3, 2, 6, 3, 2, 3, 4};
constexpr std::array<const char*, 2> markerKeys = {"marker_stimulus_decimal_places",
                                                   "marker_response_decimal_places"};
constexpr std::array<int, 2> markerDefaults = {4, 6};

// An absent key yields the fallback through value(), and a stored text that is no integer yields
// it through the failed toInt.
int readInt(const QSettings& settings, const char* key, int fallback)
{
    bool ok = false;
    const int value = settings.value(QLatin1String(key), fallback).toInt(&ok);
    return ok ? value : fallback;
}

// Anything but Kelvin is treated as Fahrenheit, so Celsius must not be passed in. 212 Fahrenheit
// gives (212 - 32) * 5/9 = 100.
double celsiusFrom(double value, UnitType from)
{
    return from == UnitType::Kelvin ? value - 273.15 : (value - 32) * fiveNinths;
}

// The inverse of celsiusFrom, with the same limit on the unit. Dividing by five ninths multiplies
// by 1.8, so 100 becomes 180 + 32 = 212.
double celsiusTo(double value, UnitType to)
{
    return to == UnitType::Kelvin ? value + 273.15 : value / fiveNinths + 32;
}

} // namespace

int clampDecimalPlaces(int places)
{
    return std::clamp(places, minDecimalPlaces, maxDecimalPlaces);
}

void UnitTypeChoice::setCurrentUnitType(units::UnitType type)
{
    if (type == m_value.currentValue())
        return;
    m_value.setCurrentValue(type);
    emit currentUnitTypeChanged();
}

DistanceUnitType::DistanceUnitType()
    : UnitTypeChoice({UnitType::Meter, UnitType::Feet, UnitType::Inch}, UnitType::Meter)
{}

// The domain is tested before equality, so a foreign unit gives NaN even when both types are the
// same. Metres to another unit and the two feet and inch pairs have direct factors; what remains
// converts to metres.
double DistanceUnitType::convert(double value, units::UnitType fromType, units::UnitType toType) const
{
    if (!inDomain(fromType) || !inDomain(toType))
        return nan;
    if (fromType == toType)
        return value;
    const auto metres = [](UnitType type) {
        return type == UnitType::Meter ? 1.0 : type == UnitType::Feet ? 0.3048 : 0.0254;
    };
    // The table's factors for the six ordered pairs.
    if (fromType == UnitType::Meter)
        return value * (toType == UnitType::Inch ? 39.37007874015748 : 3.280839895013123);
    if (fromType == UnitType::Feet && toType == UnitType::Inch)
        return value * 12;
    if (fromType == UnitType::Inch && toType == UnitType::Feet)
        return value * 0.08333333333333333;
    // Only feet to metres and inches to metres get this far, so the product is already in the
    // target unit: 10 feet give 3.048.
    return value * metres(fromType);
}

TemperatureUnitType::TemperatureUnitType()
    : UnitTypeChoice({UnitType::Kelvin, UnitType::Celsius, UnitType::Fahrenheit}, UnitType::Celsius)
{}

// Celsius is the hub, which saves a formula for each pair: 300 Kelvin becomes 26.85 Celsius, then
// 26.85 * 1.8 + 32 = 80.33 Fahrenheit.
double TemperatureUnitType::convert(double value, units::UnitType fromType, units::UnitType toType) const
{
    if (!inDomain(fromType) || !inDomain(toType))
        return nan;
    if (fromType == toType)
        return value;
    const double celsius = fromType == UnitType::Celsius ? value : celsiusFrom(value, fromType);
    return toType == UnitType::Celsius ? celsius : celsiusTo(celsius, toType);
}

GeneralDecimalPlaces::GeneralDecimalPlaces() : m_values(generalDefaults) {}

// The index must lie between 0 and fieldCount - 1, since it goes straight into both arrays.
void GeneralDecimalPlaces::setValue(int index, int places)
{
    // Clamping comes before the comparison, so an out-of-range request that ends at the present
    // value emits nothing.
    places = clampDecimalPlaces(places);
    if (places == m_values[index])
        return;
    m_values[index] = places;
    // Pointers to the signals in the order of generalKeys. An entry out of place would announce a
    // change of the wrong field.
    static constexpr void (GeneralDecimalPlaces::*notifiers[fieldCount])() = {
        &GeneralDecimalPlaces::dBChanged,       &GeneralDecimalPlaces::hertzChanged,
        &GeneralDecimalPlaces::secondsChanged,  &GeneralDecimalPlaces::ohmChanged,
        &GeneralDecimalPlaces::degreeChanged,   &GeneralDecimalPlaces::faradAndHenryChanged,
        &GeneralDecimalPlaces::distanceChanged, &GeneralDecimalPlaces::temperatureChanged,
        &GeneralDecimalPlaces::wattChanged,     &GeneralDecimalPlaces::plainChanged,
    };
    emit(this->*notifiers[index])();
}

void GeneralDecimalPlaces::reset()
{
    for (int i = 0; i < fieldCount; ++i)
        setValue(i, generalDefaults[i]);
}

void GeneralDecimalPlaces::save(QSettings& settings) const
{
    for (int i = 0; i < fieldCount; ++i)
        settings.setValue(QLatin1String(generalKeys[i]), m_values[i]);
}

// A missing key brings back the default, not the present value, so recalling from an empty group
// has the effect of reset.
void GeneralDecimalPlaces::recall(QSettings& settings)
{
    for (int i = 0; i < fieldCount; ++i)
        setValue(i, readInt(settings, generalKeys[i], generalDefaults[i]));
}

MarkerDecimalPlaces::MarkerDecimalPlaces() : m_values(markerDefaults) {}

void MarkerDecimalPlaces::setValue(int index, int places)
{
    places = clampDecimalPlaces(places);
    if (places == m_values[index])
        return;
    // Stored before the signal, so that a slot reading the value back sees the new one. Index 0 is
    // the stimulus and 1 the response, as in markerKeys.
    m_values[index] = places;
    if (index == 0)
        emit stimulusChanged();
    else
        emit responseChanged();
}

void MarkerDecimalPlaces::reset()
{
    setValue(0, markerDefaults[0]);
    setValue(1, markerDefaults[1]);
}

void MarkerDecimalPlaces::save(QSettings& settings) const
{
    for (int i = 0; i < 2; ++i)
        settings.setValue(QLatin1String(markerKeys[i]), m_values[i]);
}

void MarkerDecimalPlaces::recall(QSettings& settings)
{
    for (int i = 0; i < 2; ++i)
        setValue(i, readInt(settings, markerKeys[i], markerDefaults[i]));
}

UnitStepSetting::UnitStepSetting(double defaultStep, QObject* parent)
    : QObject(parent), m_defaultStep(defaultStep), m_step(defaultStep)
{}

void UnitStepSetting::setAutomatic(bool automatic)
{
    if (automatic == m_automatic)
        return;
    m_automatic = automatic;
    emit automaticChanged();
}

void UnitStepSetting::setStep(double step)
{
    // Written as a negation because each comparison with NaN is false: this refuses NaN together
    // with zero and negative steps. A refused step leaves the old one in place without a signal.
    if (!(step > 0) || !std::isfinite(step))
        return;
    // The tolerance is relative, one part in 1e12, because steps range from nanoseconds to
    // megahertz. Around a step of 1e6 a difference up to 1e-6 counts as equal; around 1e-9 the
    // limit is 1e-21.
    if (std::abs(step - m_step) * 1e12 <= std::min(std::abs(step), std::abs(m_step)))
        return;
    m_step = step;
    emit stepChanged();
}

void UnitStepSetting::reset()
{
    setAutomatic(true);
    setStep(m_defaultStep);
}

// The key names are the same for each instance, so the caller must have opened a separate group
// first, as UnitStepSettings does.
void UnitStepSetting::save(QSettings& settings) const
{
    settings.setValue(QStringLiteral("automatic"), m_automatic);
    settings.setValue(QStringLiteral("step"), m_step);
}

void UnitStepSetting::recall(QSettings& settings)
{
    setAutomatic(settings.value(QStringLiteral("automatic"), true).toBool());
    bool ok = false;
    const double step = settings.value(QStringLiteral("step"), m_defaultStep).toDouble(&ok);
    // Text that is no number falls back to the default. A number that setStep refuses, such as 0,
    // leaves the present step.
    setStep(ok ? step : m_defaultStep);
}

// The steps start at 1 MHz, 1 dBm and 1 ns. Being children of this object, they are deleted with
// it.
UnitStepSettings::UnitStepSettings()
    : m_frequency(new UnitStepSetting(1e6, this)), m_power(new UnitStepSetting(1.0, this)),
      m_time(new UnitStepSetting(1e-9, this))
{}

// Units without a step setting give null, which callers must check. The object returned still
// belongs to this one.
UnitStepSetting* UnitStepSettings::forUnitType(units::UnitType unitType) const
{
    switch (unitType) {
    case UnitType::Hertz:
        return m_frequency;
    case UnitType::DecibelMilliwatt:
        return m_power;
    case UnitType::Second:
        return m_time;
    default:
        return nullptr;
    }
}

void UnitStepSettings::reset()
{
    m_frequency->reset();
    m_power->reset();
    m_time->reset();
}

void UnitStepSettings::save(QSettings& settings) const
{
    // These names become subgroups, and recall has to use the same ones to find the values again.
    for (const auto& [name, setting] :
         {std::pair{"frequency", m_frequency}, {"power", m_power}, {"time", m_time}}) {
        settings.beginGroup(QLatin1String(name));
        setting->save(settings);
        settings.endGroup();
    }
}

void UnitStepSettings::recall(QSettings& settings)
{
    for (const auto& [name, setting] :
         {std::pair{"frequency", m_frequency}, {"power", m_power}, {"time", m_time}}) {
        settings.beginGroup(QLatin1String(name));
        setting->recall(settings);
        settings.endGroup();
    }
}

MeasurementSystemController::MeasurementSystemController()
    : m_distance(std::make_unique<DistanceUnitType>()),
      m_temperature(std::make_unique<TemperatureUnitType>()),
      m_general(std::make_unique<GeneralDecimalPlaces>()), m_marker(std::make_unique<MarkerDecimalPlaces>()),
      m_steps(std::make_unique<UnitStepSettings>())
{}

MeasurementSystemController::~MeasurementSystemController() = default;

// True when the unit belongs to the distance or the temperature choice.
bool MeasurementSystemController::isComplexUnitType(units::UnitType type) const
{
    return m_distance->inDomain(type) || m_temperature->inDomain(type);
}

void MeasurementSystemController::save(QSettings& settings) const
{
    // The highest version that recall accepts. The unit types below are written as raw UnitType
    // numbers, so renumbering that enum would change the meaning of settings already saved.
    settings.setValue(QStringLiteral("version"), 2);
    settings.setValue(QStringLiteral("distance_unit_type"), static_cast<int>(m_distance->currentUnitType()));
    settings.setValue(QStringLiteral("temperature_unit_type"),
                      static_cast<int>(m_temperature->currentUnitType()));
    settings.beginGroup(QStringLiteral("general_decimal_places"));
    m_general->save(settings);
    settings.endGroup();
    settings.beginGroup(QStringLiteral("marker_decimal_places"));
    m_marker->save(settings);
    settings.endGroup();
    settings.beginGroup(QStringLiteral("unit_step_settings"));
    m_steps->save(settings);
    settings.endGroup();
}

void MeasurementSystemController::recall(QSettings& settings)
{
    // Settings without a version read as 0, the oldest layout.
    const int version = readInt(settings, "version", 0);
    if (version < 0 || version > 2) {
        qWarning().nospace() << "Unexpected RecallVersion encountered: " << version
                             << ". This version is not supported for group \"" << settings.group() << "\".";
        // Leaves before any setter has run, so the present settings stay whole.
        return;
    }
    // Version 0 stored positions in these two lists, not UnitType numbers: a temperature of 2
    // means Kelvin here. The order must stay as it is for old settings to read correctly, and a
    // position outside 0 to 2 gives metres or Celsius.
    if (version == 0) {
        static constexpr UnitType distances[] = {UnitType::Meter, UnitType::Feet, UnitType::Inch};
        static constexpr UnitType temperatures[] = {UnitType::Celsius, UnitType::Fahrenheit,
                                                    UnitType::Kelvin};
        const int distance = readInt(settings, "distance_unit_type", 0);
        const int temperature = readInt(settings, "temperature_unit_type", 0);
        m_distance->setCurrentUnitType(distance >= 0 && distance <= 2 ? distances[distance]
                                                                      : UnitType::Meter);
        m_temperature->setCurrentUnitType(temperature >= 0 && temperature <= 2 ? temperatures[temperature]
                                                                               : UnitType::Celsius);
    } else {
        m_distance->setCurrentUnitType(static_cast<UnitType>(
            readInt(settings, "distance_unit_type", static_cast<int>(UnitType::Meter))));
        m_temperature->setCurrentUnitType(static_cast<UnitType>(
            readInt(settings, "temperature_unit_type", static_cast<int>(UnitType::Celsius))));
    }
    if (objkit::ReadSettings group{settings, QStringLiteral("general_decimal_places")})
        m_general->recall(*group);
    if (objkit::ReadSettings group{settings, QStringLiteral("marker_decimal_places")})
        m_marker->recall(*group);
    // Steps are read from version 2 only; with an older version the present steps remain.
    if (version == 2) {
        if (objkit::ReadSettings group{settings, QStringLiteral("unit_step_settings")})
            m_steps->recall(*group);
    }
}

} // namespace dud::core

#include <dud/core/frame/moc_measurementsystem.cpp>
