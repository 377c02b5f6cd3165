// A calibration module on the bench's simulated USB bus, cabled to a USB analyzer of the same bus, used
// through the program's main window as the user does: the calibration menu opens the "Quick ACM
// Calibration" window, which offers the module by its own model and serial number; a two-port
// calibration with the two-port module and a four-port one with the four-port module run on it and,
// applied, the corrected S-parameters equal the module's thru, the standard the module was left in (for
// the four-port module, the thru of every pair of its ports in turn).
// Pictures of the window ready to apply go to <build>/artifacts/calibration.
#include <dud/core/acm/basicacmcalibration.h>
#include <dud/core/acm/basicacmcalibrationconfig.h>
#include <dud/core/calibration/correctionmanager.h>
#include <dud/core/channels/measureparameter.h>
#include <dud/core/channels/stimuluskeeper.h>
#include <dud/core/channelset/channel.h>
#include <dud/core/channelset/channelcontroller.h>
#include <dud/core/devices/deviceselector.h>
#include <dud/core/externaldevices/externaldevices.h>
#include <dud/core/ratio/ratiomeasurement.h>
#include <dud/core/traces/traceconstants.h>
#include <dud/core/traceviews/tracecollection.h>
#include <dud/core/traceviews/tracecontroller.h>
#include <dud/devices/devicemanager.h>
#include <dud/devices/simusb/simacmmodule.h>
#include <dud/devices/simusb/simusbbus.h>
#include <dud/devices/vnabase.h>
#include <netcalc/network/iabscissa.h>

#include <QFile>
#include <QGuiApplication>
#include <QQmlListReference>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <limits>
#include <optional>
#include <numbers>
#include <string>

#include <quickwindow_support.h>

#include "pluginwindow.h"

namespace {

using namespace dud::core;

// A thru of the module between two of its ports: matched to 0.02 behind 40 ps at its lower port and
// behind 80 ps at its higher one, a transmission of 0.9 behind 120 ps.
std::complex<double> thru(int receiver, int source, double frequency)
{
    const auto delayed = [frequency](double magnitude, double delay) {
        return std::polar(magnitude, -2.0 * std::numbers::pi * frequency * delay);
    };
    if (receiver != source)
        return delayed(0.9, 120e-12);
    return delayed(0.02, receiver == 0 ? 40e-12 : 80e-12);
}

class UsbModuleCalibration : public ::testing::Test, protected dud::core::testing::PluginWindow
{
protected:
    // Starts the program on the USB analyzer of a bench whose "usb" list is `usb`.
    void start(const QByteArray& usb, const QString& model, unsigned serial)
    {
        ASSERT_TRUE(home.isValid());
        const QString bench = home.filePath(QStringLiteral("bench.json"));
        QFile file(bench);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(R"({"dut": "line", "noise": false, "speed": 0, "modules": [], "usb": )" + usb + "}");
        file.close();
        qputenv("DUD_SIM_CONFIG", bench.toLocal8Bit());
        failOnProgramQmlWarnings = true;
        const QString error = openMainWindow(model, {{QStringLiteral("serial-number"), QString::number(serial)}});
        qunsetenv("DUD_SIM_CONFIG");
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
        DeviceSelector* selector = plugin->deviceSelector();
        ASSERT_TRUE(waitFor([&] {
            dud::devices::VnaBase* vna = selector->selectedVna();
            return selector->selectionFuture().isFinished() && vna &&
                   vna->interfaceType() == dud::devices::InterfaceType::Usb &&
                   vna->connectionState() == dud::devices::VnaBase::Connected;
        }, 60000)) << "the analyzer on USB";
    }

    // Starts the program on a bench of its own: the analyzer on the USB bus when `serial` is given, else
    // the demo analyzer of that model.
    void startOnBench(const QByteArray& document, const QString& model, std::optional<unsigned> serial)
    {
        ASSERT_TRUE(home.isValid());
        const QString bench = home.filePath(QStringLiteral("bench.json"));
        QFile file(bench);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(document);
        file.close();
        qputenv("DUD_SIM_CONFIG", bench.toLocal8Bit());
        failOnProgramQmlWarnings = true;
        QMap<QString, QString> arguments;
        if (serial)
            arguments.insert(QStringLiteral("serial-number"), QString::number(*serial));
        const QString error = openMainWindow(model, arguments);
        qunsetenv("DUD_SIM_CONFIG");
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
        DeviceSelector* selector = plugin->deviceSelector();
        const auto wanted = serial ? dud::devices::InterfaceType::Usb : dud::devices::InterfaceType::Demo;
        ASSERT_TRUE(waitFor(
            [&] {
                dud::devices::VnaBase* vna = selector->selectedVna();
                return selector->selectionFuture().isFinished() && vna && vna->interfaceType() == wanted &&
                       vna->connectionState() == dud::devices::VnaBase::Connected;
            },
            60000))
            << "the analyzer";
    }

    void TearDown() override { closeMainWindow(); }

    static bool waitFor(const std::function<bool()>& condition, int timeoutMs = 30000)
    {
        return dud::core::testing::eventually(condition, timeoutMs);
    }
    QQuickItem* item(QQuickWindow* in, const QString& name) const
    {
        QList<QQuickItem*> found;
        dud::core::testing::collectNamed(in->contentItem(), name, found);
        for (QQuickItem* candidate : found)
            if (candidate->isVisible())
                return candidate;
        return nullptr;
    }
    // Clicks the item's centre with the mouse once it can be clicked.
    void click(QQuickWindow* in, const QString& name)
    {
        QQuickItem* target = nullptr;
        ASSERT_TRUE(waitFor([&] {
            target = item(in, name);
            return target && target->isEnabled() && target->width() > 0;
        })) << name.toStdString();
        dud::core::testing::bringIntoView(target);
        QCoreApplication::processEvents();
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(in, Qt::LeftButton, {}, centre.toPoint());
    }

    // The calibration menu's "ACM..." button: the quick module calibration window.
    QQuickWindow* openAcmCalibration()
    {
        // The button is shown while the calibration menu is open (the window's content is complete once
        // the program started): looked for once, else the menu is opened.
        QQuickItem* acm = item(window, QStringLiteral("acmWizard"));
        if (acm == nullptr) {
            QQuickItem* entry = nullptr;
            QList<QQuickItem*> entries;
            // The calibration side menu's entry opens the menu.
            QObject* sidebar = item(window, QStringLiteral("sidebarMainMenu"));
            QObject* menu = sidebar ? sidebar->findChild<QObject*>("calibrationMenuEntry") : nullptr;
            QQmlListReference list(sidebar, "menus");
            for (qsizetype i = 0; menu && i < list.count(); ++i)
                if (list.at(i) == menu)
                    entry = item(window, QStringLiteral("menuEntry%1").arg(i));
            EXPECT_NE(entry, nullptr);
            if (!entry)
                return nullptr;
            click(window, entry->objectName());
            EXPECT_TRUE(waitFor([&] { return (acm = item(window, QStringLiteral("acmWizard"))) != nullptr; }));
        }
        click(window, QStringLiteral("acmWizard"));
        QQuickWindow* calibration = nullptr;
        EXPECT_TRUE(waitFor([&] { return (calibration = dud::core::testing::shownWindowWith("basicAcmCalibration")) != nullptr; }));
        if (calibration) {
            EXPECT_TRUE(QTest::qWaitForWindowExposed(calibration));
        }
        return calibration;
    }

    // The S-parameter traces of the first `ports` ports of the channel.
    void showScattering(Channel* channel, int ports)
    {
        ASSERT_NE(channel, nullptr);
        TraceController* traces = channel->traceController();
        traces->removeAllTraces();
        for (int r = 0; r < ports; ++r)
            for (int s = 0; s < ports; ++s)
                traces->addTrace({constants::scatteringTrace(), {r, s}});
        ASSERT_TRUE(waitFor([&] { return traces->traces()->size() == ports * ports; }));
    }

    // The module's drawing in the window: each port's letter and the analyzer port cabled to it lie
    // beside the module's box, apart from one another, each text whole; `cabled` ports name theirs.
    void expectPortsBesideTheModule(QQuickWindow* in, int cabled)
    {
        QQuickItem* view = item(in, QStringLiteral("connectionView"));
        ASSERT_NE(view, nullptr);
        QList<QQuickItem*> bodies;
        QList<QQuickItem*> texts;
        QList<QQuickItem*> leads;
        dud::core::testing::collectNamed(view, QStringLiteral("acmBody"), bodies);
        dud::core::testing::collectNamed(view, QStringLiteral("acmPortLead"), leads);
        dud::core::testing::collectNamed(view, QStringLiteral("acmPortLetter"), texts);
        dud::core::testing::collectNamed(view, QStringLiteral("vnaPortLabel"), texts);
        ASSERT_EQ(bodies.size(), 1);
        const auto inScene = [](QQuickItem* at) { return at->mapRectToScene(QRectF(0, 0, at->width(), at->height())); };
        const QRectF body = inScene(bodies.first());
        int named = 0;
        for (QQuickItem* text : texts) {
            const QString shown = text->property("text").toString();
            if (!text->isVisible() || shown.isEmpty())
                continue;
            named += text->objectName() == QLatin1String("vnaPortLabel");
            // The glyphs as drawn: the text's own width from its left edge, its height centred.
            const double width = text->property("contentWidth").toDouble();
            const double height = text->property("contentHeight").toDouble();
            EXPECT_LE(width, text->width() + 0.5) << shown.toStdString() << " is cut";
            EXPECT_FALSE(text->property("truncated").toBool()) << shown.toStdString() << " is elided";
            const QRectF drawn = text->mapRectToScene(QRectF(0, (text->height() - height) / 2, width, height));
            EXPECT_FALSE(drawn.intersects(body)) << shown.toStdString() << " lies on the module's box";
            // No port's dashed lead reaches into the text (a pixel of room between them).
            for (QQuickItem* lead : leads)
                EXPECT_FALSE(drawn.adjusted(-1, 0, 1, 0).intersects(inScene(lead).adjusted(0, -0.5, 0, 0.5)))
                    << "a lead is drawn onto " << shown.toStdString();
            EXPECT_TRUE(QRectF(0, 0, in->width(), in->height()).contains(drawn)) << shown.toStdString() << " leaves the window";
            for (QQuickItem* other : texts)
                if (other != text && other->isVisible() && !other->property("text").toString().isEmpty()) {
                    EXPECT_FALSE(inScene(other).intersects(inScene(text)))
                        << shown.toStdString() << " and " << other->property("text").toString().toStdString() << " overlap";
                }
        }
        EXPECT_EQ(named, cabled);
    }

    // The titled frames of the window's settings page ("Plane settings", "Settings"): every row of their
    // layouts and each control in a row stands inside the frame, clear of its border on every side.
    static void expectFramesHoldTheirRows(QQuickWindow* in)
    {
        ASSERT_TRUE(dud::core::testing::standsStill(in->contentItem()));
        const auto inScene = [](QQuickItem* at) { return at->mapRectToScene(QRectF(0, 0, at->width(), at->height())); };
        const std::function<void(QQuickItem*, const QRectF&, const QString&)> within =
            [&](QQuickItem* at, const QRectF& room, const QString& frame) {
                for (QQuickItem* child : at->childItems()) {
                    if (!child->isVisible() || child->width() <= 0 || child->height() <= 0)
                        continue;
                    const QRectF area = inScene(child);
                    EXPECT_TRUE(room.contains(area))
                        << child->metaObject()->className() << " at " << area.x() << "," << area.y() << " "
                        << area.width() << " x " << area.height() << " on the border of \"" << frame.toStdString()
                        << "\" (" << room.x() << "," << room.y() << " " << room.width() << " x " << room.height()
                        << " inside its border)";
                    if (child->inherits("QQuickLayout"))
                        within(child, room, frame);
                }
            };
        int frames = 0;
        const std::function<void(QQuickItem*)> walk = [&](QQuickItem* at) {
            if (!at->isVisible())
                return;
            if (at->inherits("QQuickGroupBox")) {
                ++frames;
                auto* content = at->property("contentItem").value<QQuickItem*>();
                ASSERT_NE(content, nullptr);
                within(content, inScene(at).adjusted(3, 3, -3, -3), at->property("title").toString());
                return;
            }
            for (QQuickItem* child : at->childItems())
                walk(child);
        };
        walk(in->contentItem());
        EXPECT_EQ(frames, 2);
    }

    // Opens the calibration menu's window, finds the module there by its own model and serial number
    // with its characterization from its memory, runs a full calibration of the first `ports` analyzer
    // ports with Measure, keeps a picture of the window ready to apply, and applies it.
    void calibrate(const QString& moduleName, int ports, const QString& prompt, const QString& picture);

    // Starts the program on the USB analyzer "hb6382" with the two-port module "acm4815" #2468 cabled to
    // its ports 1 and 2 (`options`: further keys of the module's entry) and calibrates both ports with it
    // through the window, the two-port S-parameters shown.
    void calibrateTwoPortModule(const QByteArray& options, const QString& picture)
    {
        ASSERT_NO_FATAL_FAILURE(start(R"([{"model": "hb6382", "serial": 1234},
                                          {"model": "acm4815", "serial": 2468, "ports": [0, 1])" +
                                          options + "}]",
                                      QStringLiteral("hb6382"), 1234));
        ASSERT_NO_FATAL_FAILURE(showScattering(plugin->channelController()->activeChannel(), 2));
        ASSERT_NO_FATAL_FAILURE(calibrate(QStringLiteral("acm4815 #2468"), 2,
                                          QStringLiteral("Connect the ACM to the test ports 1, 2"), picture));
    }

    QTemporaryDir home;
};

// `pair` (analyzer ports from 0): the corrected S-parameters between them, once they equal the module's
// thru, the standard the module was left in; the worst distance of any point otherwise.
double correctedAgainstThru(RatioMeasurement* measurement, const dud::vna::IAbscissa& frequencies,
                            std::pair<int, int> pair,
                            const std::function<std::complex<double>(int, int, double)>& presented = thru)
{
    double worst = 0.0;
    const int ends[] = {pair.first, pair.second};
    for (int r = 0; r < 2; ++r) {
        for (int s = 0; s < 2; ++s) {
            const auto data = measurement->data(MeasureParameter(constants::scattering(), {ends[r], ends[s]}));
            if (!data.get() || static_cast<int>(data->size()) != frequencies.size())
                return std::numeric_limits<double>::infinity();
            for (int i = 0; i < frequencies.size(); ++i)
                worst = std::max(worst, std::abs((*data)[i] - presented(r, s, frequencies.at(i))));
        }
    }
    return worst;
}


// The calibration of the module through the window, run as the user runs it.
void UsbModuleCalibration::calibrate(const QString& moduleName, int ports, const QString& prompt,
                                     const QString& picture)
{
    Channel* channel = plugin->channelController()->activeChannel();
    ASSERT_NE(channel, nullptr);
    QQuickWindow* calibration = openAcmCalibration();
    ASSERT_NE(calibration, nullptr);
    EXPECT_EQ(calibration->title(), QStringLiteral("Quick ACM Calibration / Channel 1"));
    auto* quick = qobject_cast<BasicAcmCalibration*>(calibration->property("basicAcmCalibration").value<QObject*>());
    ASSERT_NE(quick, nullptr);
    const auto shown = [&](const char* name, const char* property = "displayText") {
        QQuickItem* found = item(calibration, QLatin1String(name));
        return found ? found->property(property).toString() : QString();
    };
    // The module by its own model and serial number, with the characterization from its memory.
    ASSERT_TRUE(waitFor([&] { return shown("acmDeviceBox") == moduleName; }, 60000))
        << shown("acmDeviceBox").toStdString();
    ASSERT_TRUE(waitFor([&] { return shown("characterizationBox") == QLatin1String("Factory"); }, 60000))
        << shown("characterizationBox").toStdString();
    click(calibration, QStringLiteral("portCount%1").arg(ports));
    BasicAcmCalibrationConfig* settings = quick->configuration();
    ASSERT_TRUE(waitFor([&] { return settings->usedPortCount() == ports; }));
    ASSERT_TRUE(waitFor([&] { return settings->errorStatus() == BasicAcmCalibrationConfig::NoError; }))
        << settings->errorMessage().toStdString();
    EXPECT_EQ(shown("calibrationTypeBox"), QStringLiteral("Full Calibration"));
    ASSERT_NO_FATAL_FAILURE(expectFramesHoldTheirRows(calibration));

    click(calibration, QStringLiteral("startCalibration"));
    ASSERT_TRUE(waitFor([&] { return quick->process() != nullptr && item(calibration, "measureButton"); }));
    EXPECT_EQ(shown("connectPrompt", "text"), prompt);
    ASSERT_NO_FATAL_FAILURE(expectPortsBesideTheModule(calibration, ports));
    click(calibration, QStringLiteral("measureButton"));
    BasicAcmSingleStepCalibrationProcess* process = quick->process();
    ASSERT_TRUE(waitFor([&] {
        return process->state() == BasicAcmSingleStepCalibrationProcess::ReadyToApply || !process->errorMessage().isEmpty();
    }, 600000)); // many standards over USB: minutes on a busy machine
    ASSERT_EQ(process->state(), BasicAcmSingleStepCalibrationProcess::ReadyToApply) << process->errorMessage().toStdString();
    ASSERT_TRUE(waitFor([&] { return item(calibration, "applyCorrection") && item(calibration, "applyCorrection")->isEnabled(); }));
    EXPECT_TRUE(dud::test::saveScreenshot(calibration, QStringLiteral("calibration"), picture));
    click(calibration, QStringLiteral("applyCorrection"));
    ASSERT_TRUE(waitFor([&] { return !calibration->isVisible(); }));
    auto* measurement = qobject_cast<RatioMeasurement*>(channel->measurement());
    ASSERT_NE(measurement, nullptr);
    EXPECT_EQ(measurement->correctionManager()->activeCorrectors().size(), 1u);
}


// The two-port module "acm4815" cabled to ports 1 and 2 of the USB analyzer "hb6382".
TEST_F(UsbModuleCalibration, TwoPortCalibrationThroughTheWindow)
{
    ASSERT_NO_FATAL_FAILURE(calibrateTwoPortModule({}, QStringLiteral("usb_acm_calibration_ready")));
    Channel* channel = plugin->channelController()->activeChannel();
    auto* measurement = qobject_cast<RatioMeasurement*>(channel->measurement());

    // The module stays in its thru: the corrected S-parameters are the thru's.
    const std::shared_ptr<dud::vna::IAbscissa> frequencies = channel->stimulusKeeper()->abscissa();
    ASSERT_NE(frequencies, nullptr);
    double worst = 0.0;
    // The module's memory holds its standards to 24 bits of level and phase.
    const bool equal = waitFor([&] { return (worst = correctedAgainstThru(measurement, *frequencies, {0, 1})) < 1e-4; }, 60000);
    EXPECT_TRUE(equal) << "worst distance " << worst;
    // What the calibration removed: the raw readings of the analyzer's match are far from the thru's.
    const auto raw = measurement->data(MeasureParameter(constants::scatteringRaw(), {0, 0}));
    ASSERT_TRUE(raw.get() && static_cast<int>(raw->size()) == frequencies->size());
    double rawWorst = 0.0;
    for (int i = 0; i < frequencies->size(); ++i)
        rawWorst = std::max(rawWorst, std::abs((*raw)[i] - thru(0, 0, frequencies->at(i))));
    EXPECT_GT(rawWorst, 0.01) << "calibrated " << worst;
}

// An aged module presents standards that have moved from the factory characterization in its memory:
// a calibration with that characterization through the window no longer gives the thru the module
// presents, it misses by the ageing (a user characterization is what mends it).
TEST_F(UsbModuleCalibration, AgedModuleCalibratedWithItsFactoryDataMissesByItsAgeing)
{
    ASSERT_NO_FATAL_FAILURE(
        calibrateTwoPortModule(R"(, "aged": true)", QStringLiteral("usb_acm_aged_calibration_ready")));
    Channel* channel = plugin->channelController()->activeChannel();
    auto* measurement = qobject_cast<RatioMeasurement*>(channel->measurement());
    const std::shared_ptr<dud::vna::IAbscissa> frequencies = channel->stimulusKeeper()->abscissa();
    ASSERT_NE(frequencies, nullptr);
    // The thru the aged module presents: its match times 0.99 exp(j 0.01), its transmission times 0.995.
    const auto agedThru = [](int r, int s, double f) {
        return thru(r, s, f) * (r == s ? std::polar(0.99, 0.01) : std::complex<double>(0.995));
    };
    double worst = 0.0;
    // Corrected (raw data are further off than this), yet not the presented thru.
    ASSERT_TRUE(waitFor([&] { return (worst = correctedAgainstThru(measurement, *frequencies, {0, 1}, agedThru)) < 0.1; },
                        60000))
        << "worst distance " << worst;
    EXPECT_GT(worst, 2e-3) << "the factory data miss by the ageing";
}

// The four-port module "acm7362" cabled port for port to the four-port USB analyzer "lof3146_4": a
// four-port calibration through the window; the module is left in a thru between two of its ports, and
// the corrected S-parameters between the analyzer ports cabled to them are the thru's; switched to the
// thru of every other pair, the same holds for each.
TEST_F(UsbModuleCalibration, FourPortCalibrationThroughTheWindow)
{
    ASSERT_NO_FATAL_FAILURE(start(R"([{"model": "lof3146_4", "serial": 4321},
                                      {"model": "acm7362", "serial": 1357, "ports": [0, 1, 2, 3]}])",
                                  QStringLiteral("lof3146_4"), 4321));
    Channel* channel = plugin->channelController()->activeChannel();
    ASSERT_NO_FATAL_FAILURE(showScattering(channel, 4));
    ASSERT_NO_FATAL_FAILURE(calibrate(QStringLiteral("acm7362 #1357"), 4,
                                      QStringLiteral("Connect the ACM to the test ports 1, 2, 3, 4"),
                                      QStringLiteral("usb_acm4_calibration_ready")));
    auto* measurement = qobject_cast<RatioMeasurement*>(channel->measurement());

    std::shared_ptr<dud::devices::simusb::SimAcmModule> module;
    for (const auto& function : plugin->deviceManager()->simulatedUsbBus()->functions())
        if (auto found = std::dynamic_pointer_cast<dud::devices::simusb::SimAcmModule>(function))
            module = found;
    ASSERT_NE(module, nullptr);
    std::vector<int> inThru;
    const std::vector<std::optional<int>> states = module->portStates();
    for (int port = 0; port < static_cast<int>(states.size()); ++port)
        if (states[static_cast<std::size_t>(port)] == 5)
            inThru.push_back(port);
    ASSERT_EQ(inThru.size(), 2u) << "the module is left in one thru";
    const std::shared_ptr<dud::vna::IAbscissa> frequencies = channel->stimulusKeeper()->abscissa();
    ASSERT_NE(frequencies, nullptr);
    double worst = 0.0;
    const bool equal = waitFor(
        [&] { return (worst = correctedAgainstThru(measurement, *frequencies, {inThru[0], inThru[1]})) < 1e-4; }, 60000);
    EXPECT_TRUE(equal) << "ports " << inThru[0] + 1 << " and " << inThru[1] + 1 << ": worst distance " << worst;

    // Every pair of ports is corrected: the module switched through the program's own module object to
    // the thru of each pair in turn, the corrected S-parameters between those analyzer ports are that
    // thru's.
    dud::core::ExternalDevicesController::AcmDeviceAssociation usbModule;
    for (const auto& acm : plugin->externalDevicesController()->acmDevices()) {
        auto serial = acm->serialNumber();
        ASSERT_TRUE(waitFor([&] { return serial.isFinished(); }));
        if (serial.resultCount() > 0 && serial.result() && *serial.result() == 1357)
            usbModule = acm;
    }
    ASSERT_TRUE(usbModule) << "the module among the program's external devices";
    for (const auto& [a, b] : {std::pair{0, 1}, std::pair{0, 2}, std::pair{0, 3}, std::pair{1, 2}, std::pair{1, 3},
                               std::pair{2, 3}}) {
        SCOPED_TRACE(::testing::Message() << "ports " << a + 1 << " and " << b + 1);
        auto switched = usbModule->setPortsState(dud::devices::acm::PortState::Thru,
                                                 {static_cast<unsigned>(a), static_cast<unsigned>(b)});
        ASSERT_TRUE(waitFor([&] { return switched.isFinished(); }));
        ASSERT_TRUE(switched.resultCount() > 0 && switched.result().has_value());
        ASSERT_TRUE(waitFor([&] {
            const auto now = module->portStates();
            return now[static_cast<std::size_t>(a)] == 5 && now[static_cast<std::size_t>(b)] == 5;
        }));
        worst = 0.0;
        const bool pairEqual = waitFor(
            [&] { return (worst = correctedAgainstThru(measurement, *frequencies, {a, b})) < 1e-4; }, 60000);
        EXPECT_TRUE(pairEqual) << "worst distance " << worst;
    }
}

// The README's bench as it ships (its own two modules on no port, noise on) with the two-port module
// "acm4815" #2468 on the simulated USB bus cabled to ports 1 and 2, on the USB analyzer and on the demo
// analyzer: the window offers the module the bench cables to the ports, whichever module came in first, and
// its calibration leaves the factory correction on as it was; the corrected ports show the module's thru
// (within the bench's noise). A module the user picks in the window that is cabled to no port is refused
// with the reason, and the start does nothing.
TEST_F(UsbModuleCalibration, TheWindowTakesTheModuleCabledToThePorts)
{
    struct Analyzer
    {
        const char* name;
        QByteArray usb; // the analyzer's own entry of the "usb" list, with its comma
        std::optional<unsigned> serial;
    };
    const Analyzer analyzers[] = {
        {"USB hb6382", R"({"model": "hb6382", "serial": 1234}, )", 1234u},
        {"demo hb6382", "", std::nullopt},
    };
    for (const Analyzer& analyzer : analyzers) {
        SCOPED_TRACE(analyzer.name);
        ASSERT_NO_FATAL_FAILURE(startOnBench(R"({"speed": 0, "usb": [)" + analyzer.usb +
                                                 R"({"model": "acm4815", "serial": 2468, "ports": [0, 1]}]})",
                                             QStringLiteral("hb6382"), analyzer.serial));
        Channel* channel = plugin->channelController()->activeChannel();
        ASSERT_NO_FATAL_FAILURE(showScattering(channel, 2));
        auto* measurement = qobject_cast<RatioMeasurement*>(channel->measurement());
        ASSERT_NE(measurement, nullptr);
        ASSERT_TRUE(measurement->isSystemCorrectionEnabled());

        ASSERT_NO_FATAL_FAILURE(calibrate(QStringLiteral("acm4815 #2468"), 2,
                                          QStringLiteral("Connect the ACM to the test ports 1, 2"),
                                          QStringLiteral("usb_acm_noisy_calibration_ready")));
        EXPECT_TRUE(measurement->isSystemCorrectionEnabled()) << "the factory correction is on as before";
        const std::shared_ptr<dud::vna::IAbscissa> frequencies = channel->stimulusKeeper()->abscissa();
        ASSERT_NE(frequencies, nullptr);
        double worst = 0.0;
        const bool equal = waitFor(
            [&] {
                return (worst = correctedAgainstThru(measurement, *frequencies, {0, 1})) < 0.06;
            },
            60000);
        EXPECT_TRUE(equal) << "worst distance " << worst;

        // The user picks one of the bench's own modules, which no cable joins to the analyzer.
        QQuickWindow* window = openAcmCalibration();
        ASSERT_NE(window, nullptr);
        auto* quick =
            qobject_cast<BasicAcmCalibration*>(window->property("basicAcmCalibration").value<QObject*>());
        ASSERT_NE(quick, nullptr);
        BasicAcmCalibrationConfig* settings = quick->configuration();
        AcmDeviceView* uncabled = nullptr;
        for (int row = 0; row < settings->acmDevicesModel()->rowCount(); ++row) {
            AcmDeviceView* view = settings->acmDevicesModel()->at(row);
            if (view && view->modelName() == QLatin1String("acm4815") && view->serialNumber() == 1001)
                uncabled = view;
        }
        ASSERT_NE(uncabled, nullptr) << "the bench's own module";
        settings->setAcmDeviceView(uncabled);
        ASSERT_TRUE(waitFor([&] { return settings->errorStatus() == BasicAcmCalibrationConfig::NoError; }))
            << settings->errorMessage().toStdString();
        click(window, QStringLiteral("startCalibration"));
        ASSERT_TRUE(waitFor([&] {
            return settings->errorStatus() == BasicAcmCalibrationConfig::AcmDeviceNotConnected;
        })) << settings->errorMessage().toStdString();
        EXPECT_EQ(settings->errorMessage(),
                  QStringLiteral("ACM acm4815 #1001 is not cabled to the VNA ports 1, 2"));
        EXPECT_EQ(quick->process(), nullptr) << "nothing is measured with it";
        EXPECT_EQ(quick->state(), QuickCalibration::Configuration);
        window->close();
        closeMainWindow();
    }
}

} // namespace
