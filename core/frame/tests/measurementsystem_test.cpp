// Measurement system: unit conversions, clamped decimal places, steps, and the stored versions.
#include <dud/core/frame/measurementsystem.h>

#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

using namespace dud::core;
using dud::units::UnitType;

// Each test builds its own objects and checks them through exact values and signal counts. Unit
// choices are tried through their common base, so one table covers lengths and temperatures. The
// settings objects show when a setter announces, clamps or ignores a value. The last test ties
// them together: one controller writes its parts to an INI file, and fresh controllers read it
// back while the test rewrites the version between recalls.
TEST(MeasurementSystem, ConversionsInsideTheirDomains)
{
    DistanceUnitType distance;
    TemperatureUnitType temperature;
    struct Case
    {
        const UnitTypeChoice* choice;
        UnitType from, to;
        double value, expected;
    };
    // Both directions of a pair are listed, since one can be wrong while the other is right. An
    // example with an offset and a factor: 273.15 K is 0 °C, and 0 * 9/5 + 32 gives 32 °F. Feet to
    // feet covers the same unit on both sides.
    const Case cases[] = {
        {&distance, UnitType::Inch, UnitType::Meter, 10, 0.254},
        {&distance, UnitType::Meter, UnitType::Inch, 1, 39.37007874015748},
        {&distance, UnitType::Feet, UnitType::Meter, 1, 0.3048},
        {&distance, UnitType::Meter, UnitType::Feet, 1, 3.280839895013123},
        {&distance, UnitType::Feet, UnitType::Inch, 2, 24},
        {&distance, UnitType::Inch, UnitType::Feet, 6, 0.5},
        {&distance, UnitType::Feet, UnitType::Feet, 7, 7},
        {&temperature, UnitType::Kelvin, UnitType::Celsius, 300, 26.85},
        {&temperature, UnitType::Celsius, UnitType::Kelvin, 0, 273.15},
        {&temperature, UnitType::Fahrenheit, UnitType::Celsius, 212, 100},
        {&temperature, UnitType::Celsius, UnitType::Fahrenheit, 100, 212},
        {&temperature, UnitType::Kelvin, UnitType::Fahrenheit, 273.15, 32},
        {&temperature, UnitType::Fahrenheit, UnitType::Kelvin, 32, 273.15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.from) << " -> " << int(c.to));
        EXPECT_NEAR(c.choice->convert(c.value, c.from, c.to), c.expected, 1e-9);
    }
    // A unit foreign to the choice gives NaN, whether it is the source (Celsius) or the target
    // (Hertz). NaN equals nothing, itself included, hence isnan and not a comparison.
    EXPECT_TRUE(std::isnan(distance.convert(1, UnitType::Celsius, UnitType::Meter)));
    EXPECT_TRUE(std::isnan(temperature.convert(1, UnitType::Kelvin, UnitType::Hertz)));
}

TEST(MeasurementSystem, UnitsOutsideTheDomainKeepTheValueButAnnounce)
{
    DistanceUnitType distance;
    QSignalSpy changed(&distance, &UnitTypeChoice::currentUnitTypeChanged);
    // A new distance choice already stands at meters, so setting them is no change and emits
    // nothing.
    distance.setCurrentUnitType(UnitType::Meter);
    EXPECT_EQ(changed.count(), 0);
    // The refused unit leaves meters in place, yet the signal comes once: a slot must read the
    // current unit and not take the signal as proof of a change.
    distance.setCurrentUnitType(UnitType::Celsius);
    EXPECT_EQ(distance.currentUnitType(), UnitType::Meter);
    EXPECT_EQ(changed.count(), 1);
    distance.setCurrentUnitType(UnitType::Feet);
    EXPECT_EQ(distance.currentUnitType(), UnitType::Feet);
    MeasurementSystemController controller;
    // True for units of the distance and temperature choices, false for hertz, which belongs to
    // neither.
    EXPECT_TRUE(controller.isComplexUnitType(UnitType::Inch));
    EXPECT_TRUE(controller.isComplexUnitType(UnitType::Kelvin));
    EXPECT_FALSE(controller.isComplexUnitType(UnitType::Hertz));
}

TEST(MeasurementSystem, DecimalPlacesAreClampedAndReset)
{
    GeneralDecimalPlaces general;
    QSignalSpy hertz(&general, &GeneralDecimalPlaces::hertzChanged);
    general.set_hertz(40);
    EXPECT_EQ(general.hertz(), 10);
    // 11 is clamped to 10 before it is compared with the stored 10, so the count stays at the one
    // signal from 40.
    general.set_hertz(11);
    EXPECT_EQ(hertz.count(), 1) << "the clamped value did not change";
    // The lower limit is 2, so -3 is raised to it and not to 0.
    general.set_plain(-3);
    EXPECT_EQ(general.plain(), 2);
    general.reset();
    EXPECT_EQ(general.hertz(), 6);
    EXPECT_EQ(general.plain(), 4);

    MarkerDecimalPlaces marker;
    marker.set_response(1);
    EXPECT_EQ(marker.response(), 2);
    marker.reset();
    EXPECT_EQ(marker.stimulus(), 4);
    EXPECT_EQ(marker.response(), 6);
}

TEST(MeasurementSystem, StepsIgnoreNonPositiveAndEqualValues)
{
    UnitStepSettings steps;
    EXPECT_EQ(steps.forUnitType(UnitType::Hertz), steps.frequency());
    EXPECT_EQ(steps.forUnitType(UnitType::DecibelMilliwatt), steps.power());
    EXPECT_EQ(steps.forUnitType(UnitType::Second), steps.time());
    // There is no step for lengths; callers of forUnitType must expect a null pointer.
    EXPECT_EQ(steps.forUnitType(UnitType::Meter), nullptr);
    QSignalSpy changed(steps.time(), &UnitStepSetting::stepChanged);
    steps.time()->setStep(0);
    steps.time()->setStep(-1);
    // Differs from the default 1e-9 by one part in 1e14. A double can hold that difference, so an
    // exact comparison would announce a change here.
    steps.time()->setStep(1e-9 * (1 + 1e-14));
    EXPECT_EQ(changed.count(), 0);
    steps.time()->setStep(2e-9);
    // Switching off the automatic mode does not emit stepChanged; the single count comes from
    // 2e-9.
    steps.time()->setAutomatic(false);
    EXPECT_EQ(changed.count(), 1);
    steps.reset();
    EXPECT_TRUE(steps.time()->automatic());
    EXPECT_DOUBLE_EQ(steps.time()->step(), 1e-9);
}

TEST(MeasurementSystem, SaveAndRecallByVersion)
{
    QTemporaryDir dir;
    QSettings file(dir.filePath("state.ini"), QSettings::IniFormat);
    MeasurementSystemController saved;
    // Every value set here differs from its default (meters, 4 places for dB and stimulus, a power
    // step of 1), so a recall that did nothing could not pass.
    saved.distanceUnitType()->setCurrentUnitType(UnitType::Inch);
    saved.temperatureUnitType()->setCurrentUnitType(UnitType::Kelvin);
    saved.generalDecimalPlaces()->set_dB(7);
    saved.markerDecimalPlaces()->set_stimulus(9);
    saved.unitStepSettings()->power()->setStep(0.5);
    saved.unitStepSettings()->power()->setAutomatic(false);
    saved.save(file);
    EXPECT_EQ(file.value("version").toInt(), 2);
    EXPECT_EQ(file.value("distance_unit_type").toInt(), 15);
    // Never set above, so values left at their default are written too.
    EXPECT_EQ(file.value("general_decimal_places/general_hertz_decimal_places_hertz").toInt(), 6);

    MeasurementSystemController recalled;
    recalled.recall(file);
    EXPECT_EQ(recalled.distanceUnitType()->currentUnitType(), UnitType::Inch);
    EXPECT_EQ(recalled.temperatureUnitType()->currentUnitType(), UnitType::Kelvin);
    EXPECT_EQ(recalled.generalDecimalPlaces()->dB(), 7);
    EXPECT_EQ(recalled.markerDecimalPlaces()->stimulus(), 9);
    EXPECT_DOUBLE_EQ(recalled.unitStepSettings()->power()->step(), 0.5);
    EXPECT_FALSE(recalled.unitStepSettings()->power()->automatic());

    // Version 1 leaves the steps alone; version 0 holds indices; an unknown version changes nothing.
    file.setValue("version", 1);
    // The file still holds the power step 0.5; version 1 must pass over it, so the default 1
    // remains.
    MeasurementSystemController first;
    first.recall(file);
    EXPECT_EQ(first.distanceUnitType()->currentUnitType(), UnitType::Inch);
    EXPECT_DOUBLE_EQ(first.unitStepSettings()->power()->step(), 1.0);

    file.setValue("version", 0);
    // The same keys now hold positions: 1 is read as feet and 2 as Kelvin, whereas version 2
    // stored inches as 15.
    file.setValue("distance_unit_type", 1);
    file.setValue("temperature_unit_type", 2);
    MeasurementSystemController old;
    old.recall(file);
    EXPECT_EQ(old.distanceUnitType()->currentUnitType(), UnitType::Feet);
    EXPECT_EQ(old.temperatureUnitType()->currentUnitType(), UnitType::Kelvin);

    // The file still holds a distance entry and 7 places for dB, so meters and 4 show that nothing
    // was taken from it.
    file.setValue("version", 3);
    MeasurementSystemController future;
    future.recall(file);
    EXPECT_EQ(future.distanceUnitType()->currentUnitType(), UnitType::Meter);
    EXPECT_EQ(future.generalDecimalPlaces()->dB(), 4);
}
