/*
 * Answers system-level remote commands by forwarding them to the objects the plugin owns or hands
 * out: the selected analyzer, the application state, the channels, the settings and the power
 * calibration. Queries about the analyzer look it up anew on each call and return an empty
 * optional when none is selected, leaving the caller to tell that from a real value. Longer
 * operations return futures. Bad arguments and unmet conditions for zeroing are thrown as
 * AutomationError before anything is started.
 */
#include <dud/core/frame/coresystemcommandshost.h>

#include "selectedvna.h"

#include <dud/core/frame/applicationsettings.h>

#include <dud/core/channelset/channel.h>
#include <dud/core/channelset/channelcontroller.h>
#include <dud/core/devices/devicenotifiers.h>
#include <dud/core/devices/deviceselector.h>
#include <dud/core/frame/zadudoplugin.h>
#include <dud/core/power/powercalibrationkeeper.h>

#include <dud/automation/automation_error.h>
#include <dud/core/frame/applicationstate.h>
#include <dud/core/remote/lookups.h>
#include <dud/core/remote/registration.h>
#include <dud/devices/vnabase.h>
#include <dud/utils/futures.h>

#ifdef DUD_HAVE_FRAMEKEEPER
#include <dud/framekeeper/framekeeper.h>
#endif

#include <QGuiApplication>
#include <QPromise>
#include <QWindow>

namespace dud::core {

std::optional<AnalyzerIdentity> CoreSystemCommandsHost::selectedAnalyzerIdentity() const
{
    const devices::VnaBase* vna = selectedVnaOf(m_plugin);
    if (vna == nullptr)
        return std::nullopt;
    return AnalyzerIdentity{vna->modelName(), vna->serialNumber(), vna->hardwareRevision()};
}

std::optional<bool> CoreSystemCommandsHost::isSelectedAnalyzerConnected() const
{
    const devices::VnaBase* vna = selectedVnaOf(m_plugin);
    if (vna == nullptr)
        return std::nullopt;
    // An intermediate connection state counts as not connected; only the absence of a selection
    // gives the empty optional.
    return vna->connectionState() == devices::VnaBase::Connected;
}

std::optional<QList<double>> CoreSystemCommandsHost::selectedAnalyzerIfBandwidths() const
{
    const devices::VnaBase* vna = selectedVnaOf(m_plugin);
    if (vna == nullptr)
        return std::nullopt;
    return vna->constraints().ifbwValues();
}

std::optional<double> CoreSystemCommandsHost::selectedAnalyzerTemperature() const
{
    const devices::VnaBase* vna = selectedVnaOf(m_plugin);
    if (vna == nullptr)
        return std::nullopt;
    return vna->temperature(0);
}

QFuture<void> CoreSystemCommandsHost::preset()
{
    return requireObject(m_plugin->applicationState())->preset();
}

QFuture<void> CoreSystemCommandsHost::runningStateOperation() const
{
    return requireObject(m_plugin->applicationState())->runningOperation();
}

QObject* CoreSystemCommandsHost::channelController() const
{
    return m_plugin->channelController();
}

QFuture<void> CoreSystemCommandsHost::holdAllChannels()
{
    return requireObject(m_plugin->channelController())
        ->applyTriggerModeToAllChannels(Triggerable::Mode::Hold);
}

std::optional<QList<QFuture<void>>> CoreSystemCommandsHost::requestSystemCorrection(bool enable)
{
    // The empty optional means there is no channel list at all. An empty list of futures means
    // that channels may exist, but none holds a ratio measurement.
    if (m_plugin->channelController() == nullptr || m_plugin->channelController()->channels() == nullptr)
        return std::nullopt;
    QList<QFuture<void>> futures;
    for (Channel* channel : *m_plugin->channelController()->channels()) {
        // Channels with another kind of measurement, or with none, are skipped, so the list can be
        // shorter than the channel list and its indexes do not match channel indexes.
        if (auto* measurement = qobject_cast<RatioMeasurement*>(channel->measurement()))
            futures << measurement->requestEnableSystemCorrection(enable);
    }
    return futures;
}

std::optional<bool> CoreSystemCommandsHost::isSystemCorrectionEnabled() const
{
    if (m_plugin->channelController() == nullptr || m_plugin->channelController()->channels() == nullptr)
        return std::nullopt;
    // An analyzer that is not connected, or whose corrections could not be loaded, has nothing in force,
    // whatever the switch says.
    if (!FactoryCorrectionNotifier::correctionsInForce(selectedVnaOf(m_plugin)))
        return false;
    // One channel with the correction switched on is enough for true; channels without a ratio
    // measurement do not count.
    for (Channel* channel : *m_plugin->channelController()->channels()) {
        const auto* measurement = qobject_cast<const RatioMeasurement*>(channel->measurement());
        if (measurement && measurement->isSystemCorrectionEnabled())
            return true;
    }
    return false;
}

void CoreSystemCommandsHost::setAllWindowsVisible(bool visible)
{
#ifdef DUD_HAVE_FRAMEKEEPER
    windows::Framekeeper::instance().setAllWindowsVisibility(
        visible ? windows::Framekeeper::Visibility::Normal : windows::Framekeeper::Visibility::Hidden);
#else
    // Without Framekeeper each top-level window is switched directly. No earlier state is
    // remembered, so true also shows windows that were hidden before the matching false.
    for (QWindow* window : QGuiApplication::topLevelWindows())
        window->setVisible(visible);
#endif
}

void CoreSystemCommandsHost::setOperationMode(int mode)
{
    // The range is checked before the cast, since the mode arrives as a plain int. Both ends are
    // allowed, which relies on Local and RemoteWithLock being the lowest and highest enumerators.
    if (mode < ApplicationSettings::Local || mode > ApplicationSettings::RemoteWithLock)
        throw automation::AutomationError(-224);
    m_plugin->applicationSettings().setOperationMode(static_cast<ApplicationSettings::OperationMode>(mode));
}

namespace {

// The position in the table is the numeric value of SystemDistanceUnit, in both directions: Feet
// stands at index 1, so it is read as code 1 and code 1 sets Feet. Reordering the entries changes
// what remote clients read and set.
constexpr units::UnitType distanceUnits[] = {units::UnitType::Meter, units::UnitType::Feet,
                                             units::UnitType::Inch};
// Indexed by SystemTemperatureUnit in the same way, so its order has to follow that enum.
constexpr units::UnitType temperatureUnits[] = {units::UnitType::Celsius, units::UnitType::Kelvin,
                                                units::UnitType::Fahrenheit};

// Searches the table for the unit and returns its index as the code. A unit that is not in the
// table gives code 0, the same as the first entry: a distance unit other than the three listed
// reads as Meter.
template <typename Code, std::size_t N> Code codeOf(const units::UnitType (&table)[N], units::UnitType unit)
{
    for (std::size_t i = 0; i < N; ++i)
        if (table[i] == unit)
            return static_cast<Code>(i);
    return static_cast<Code>(0);
}

} // namespace

SystemDistanceUnit CoreSystemCommandsHost::distanceUnit() const
{
    const MeasurementSystemController* system =
        requireObject(m_plugin->applicationSettings().measurementSystem());
    return codeOf<SystemDistanceUnit>(distanceUnits, system->distanceUnitType()->currentUnitType());
}

void CoreSystemCommandsHost::setDistanceUnit(SystemDistanceUnit unit)
{
    // The enum value indexes the table without a range check, so callers must pass one of the
    // three declared units.
    requireObject(m_plugin->applicationSettings().measurementSystem())
        ->distanceUnitType()
        ->setCurrentUnitType(distanceUnits[static_cast<int>(unit)]);
}

SystemTemperatureUnit CoreSystemCommandsHost::temperatureUnit() const
{
    const MeasurementSystemController* system =
        requireObject(m_plugin->applicationSettings().measurementSystem());
    return codeOf<SystemTemperatureUnit>(temperatureUnits, system->temperatureUnitType()->currentUnitType());
}

void CoreSystemCommandsHost::setTemperatureUnit(SystemTemperatureUnit unit)
{
    requireObject(m_plugin->applicationSettings().measurementSystem())
        ->temperatureUnitType()
        ->setCurrentUnitType(temperatureUnits[static_cast<int>(unit)]);
}

// Checks the preconditions in turn, then ties a promise to the keeper's completion signal and
// starts the zeroing. Unmet preconditions are thrown at once to the caller, while a failed zeroing
// arrives through the returned future.
QFuture<void> CoreSystemCommandsHost::zeroPowerSensor()
{
    PowerCalibrationKeeper* keeper = m_plugin->powerCalibrationKeeper();
    if (keeper == nullptr)
        throw automation::AutomationError(200);
    PowerSensorDeviceView* sensor = keeper->resolvePowerSensor();
    if (sensor == nullptr)
        throw automation::AutomationError(240, "no power sensor is connected");
    BasicPowerCalibrationConfig* config = keeper->configuration();
    // Set only when it differs, so an unchanged sensor does not touch the configuration. This
    // happens before the analyzer check, so the resolved sensor stays configured even if that
    // check throws.
    if (config->powerSensor() != sensor)
        config->setPowerSensor(sensor);
    if (config->vnaDeviceView() == nullptr)
        throw automation::AutomationError(-200, "no analyzer is selected");
    // Ends with the next zeroing the keeper reports: the one started here or one already running.
    auto promise = std::make_shared<QPromise<void>>();
    // Started here so that the future already counts as running when the caller receives it.
    promise->start();
    // The slot has to disconnect itself, but its handle exists only once connect() has returned.
    // The shared pointer lets the lambda hold the place where the handle is then stored.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = QObject::connect(
        keeper, &PowerCalibrationKeeper::zeroingCompleted, keeper,
        [promise, connection](PowerCalibrationKeeper::ZeroingResult result, const QString&) {
            // One signal settles the promise; without this, a later zeroing would run the slot
            // again on a finished promise.
            QObject::disconnect(*connection);
            // The exception is stored before finish(), as a finished promise accepts no further
            // result or exception.
            if (result != PowerCalibrationKeeper::ZeroingResult::Succeeded)
                promise->setException(std::make_exception_ptr(automation::AutomationError(-200)));
            promise->finish();
        });
    // Called after the connection is made, so a completion signalled from within this call is
    // caught too.
    keeper->performZeroing();
    return promise->future();
}

} // namespace dud::core
