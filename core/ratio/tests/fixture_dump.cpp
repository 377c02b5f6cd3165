// Runs a ratio measurement on the simulated two-port analyzer with each fixture correction in
// turn (de-embedding and embedding of a Touchstone fixture through their managers, port
// extension, Z conversion) and writes the published S-parameters as Touchstone files into the
// folder named on the command line, for the comparison with scikit-rf.
#include <dud/core/ratio/embeddeembedmanager.h>
#include <dud/core/ratio/portextensionmanager.h>
#include <dud/core/ratio/zconversionmanager.h>
#include <dud/core/channels/abscissasearch.h>
#include <dud/core/ratio/ratiomeasurement.h>

#include <channel_support.h>
#include <dud/devices/devicemanager.h>
#include <dud/devices/sim/demovna.h>
#include <dud/devices/sim/simbench.h>
#include <dud/devices/vnabase.h>

#include <sdk/stimulus.h>

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QThread>

#include <cmath>
#include <cstdio>

#include <pipeline_support.h>

namespace {

using namespace dud;
using namespace dud::core;
using Complex = std::complex<double>;

// The fixture file and the sweeps share these points, so each fixture value belongs exactly to one
// measured frequency.
constexpr int points = 51;
constexpr double start = 1e8;
constexpr double stop = 6e9;

bool writeTouchstone(const QString& path, const std::vector<double>& frequencies,
                     const std::function<Complex(int t, int a, int i)>& value)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return false;
    file.write("# Hz S RI R 50\n");
    for (std::size_t i = 0; i < frequencies.size(); ++i) {
        // Seventeen significant digits bring a double back unchanged when the file is read.
        QString line = QString::asprintf("%.17g", frequencies[i]);
        // A two-port Touchstone line lists S11, S21, S12, S22, so the receiving port t runs faster
        // than the driving port a.
        for (const auto& [t, a] : {std::pair{0, 0}, {1, 0}, {0, 1}, {1, 1}}) {
            const Complex v = value(t, a, static_cast<int>(i));
            line += QString::asprintf(" %.17g %.17g", v.real(), v.imag());
        }
        file.write(line.toUtf8() + "\n");
    }
    return true;
}

// A lossy, mismatched line with a different delay in each direction of travel (a reciprocal
// two-port that is not symmetric).
Complex fixtureValue(int t, int a, double f)
{
    // The same value serves both directions, which makes the fixture reciprocal; only the two
    // reflections differ. At 6 GHz the delay of 150 ps amounts to 0.9 turns, a phase of -324
    // degrees.
    const Complex thru = std::polar(0.9, -2.0 * M_PI * f * 1.5e-10);
    if (t != a)
        return thru;
    return t == 0 ? Complex(0.05, 0.02 * f / stop) : Complex(-0.03, 0.04);
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    // The folder must already exist, because opening a file in it does not create it. Failures
    // during the preparation end with 2, failures in the measuring steps below with 1.
    const QDir out(QString::fromLocal8Bit(argv[1]));
    const std::vector<double> frequencies = test::linearPoints(points, start, stop);
    if (!writeTouchstone(out.filePath("fixture.s2p"), frequencies, [&](int t, int a, int i) {
            return fixtureValue(t, a, frequencies[static_cast<std::size_t>(i)]);
        }))
        return 2;

    devices::DeviceManager manager;
    manager.simBench().setSpeedFactor(0.0);
    manager.simBench().setNoiseEnabled(false);
    const devices::DemoVnaDeviceInfo* found = nullptr;
    for (const devices::IDeviceInfo* info : *manager.foundVnaDevices()) {
        const auto* demo = dynamic_cast<const devices::DemoVnaDeviceInfo*>(info);
        if (demo && demo->modelName() == "hb6382")
            found = demo;
    }
    if (!found)
        return 2;
    auto vna = manager.createVna(*found);
    vna->connectDevice();
    if (!test::waitFor([&] { return vna->connectionState() == devices::VnaBase::Connected; }))
        return 2;
    RatioMeasurement measurement(vna->measurePlanFactory(), vna->constraints(), QThread::currentThread(),
                                 nullptr);
    // The measurement is given bare pointers to the recorders, so they are kept here until they
    // are unsubscribed at the end.
    std::vector<std::unique_ptr<test::Recorder>> recorders;
    std::vector<std::string> log;
    for (int t = 0; t < 2; ++t)
        for (int a = 0; a < 2; ++a) {
            recorders.push_back(std::make_unique<test::Recorder>("S", &log));
            measurement.subscribe({constants::scattering(), {t, a}}, recorders.back().get());
        }
    // With system correction off, each file differs from raw.s2p only by the fixture correction
    // switched on for it.
    if (!test::setLinearSweep(measurement, points, start, stop) ||
        !test::waitFinished(measurement.requestEnableSystemCorrection(false)))
        return 2;

    const auto sweepTo = [&](const char* name) {
        if (!test::waitFinished(measurement.requestWaitConfigured()))
            return false;
        // The spy has to exist before the start, or a sweep that finishes quickly would go
        // unnoticed.
        QSignalSpy finished(&measurement, &Measurement::finished);
        measurement.start(dud::not_null<devices::VnaBase*>(vna.get()), nullptr);
        if (!test::waitFor([&] { return finished.count() > 0; }, 20000))
            return false;
        return writeTouchstone(out.filePath(QString::fromUtf8(name) + ".s2p"), frequencies,
                               [&](int t, int a, int i) {
                                   const auto guard = measurement.data({constants::scattering(), {t, a}});
                                   // Points that were not delivered are written as NaN. The file
                                   // keeps its 51 lines and the gap stays visible to the
                                   // comparison.
                                   return i < guard->size() ? (*guard)[i] : Complex(NAN, NAN);
                               });
    };
    // From here on ok guards every step: after the first failure the remaining ones are skipped,
    // but control still reaches the unsubscribing at the end.
    bool ok = sweepTo("raw");

    const QString fixture = out.filePath("fixture.s2p");
    auto* deembedding = measurement.deembeddingManager();
    // Both ports get the same file. As its two reflections differ, the result depends on which
    // side of the fixture is taken to face the analyzer.
    for (int port = 0; port < 2; ++port) {
        ok = ok && test::waitFinished(deembedding->requestLoadPortData(port, fixture));
        ok = ok && test::waitFinished(deembedding->requestEnablePort(port, true));
    }
    ok = ok && test::waitFinished(deembedding->requestEnable(true)) && sweepTo("deembedded");
    // Each stage is switched off again before the next is tried, so that the corrections do not
    // add up in one file.
    ok = ok && test::waitFinished(deembedding->requestEnable(false));

    auto* embedding = measurement.embeddingManager();
    for (int port = 0; port < 2; ++port) {
        ok = ok && test::waitFinished(embedding->requestLoadPortData(port, fixture));
        ok = ok && test::waitFinished(embedding->requestEnablePort(port, true));
    }
    ok = ok && test::waitFinished(embedding->requestEnable(true)) && sweepTo("embedded");
    ok = ok && test::waitFinished(embedding->requestEnable(false));

    auto* extension = measurement.portExtensionManager();
    // The delays differ, 100 ps and 250 ps, so mixing up the ports would change the result.
    ok = ok && test::waitFinished(extension->requestSetDelay(0, 1e-10)) &&
         test::waitFinished(extension->requestSetDelay(1, 2.5e-10)) &&
         test::waitFinished(extension->requestSetEnabled(true)) && sweepTo("extended");
    ok = ok && test::waitFinished(extension->requestSetEnabled(false));

    auto* conversion = measurement.zconversionManager();
    // The impedances are set while the stage is off and so take effect without the queue. One
    // target is real and one complex, which covers both cases in a single sweep.
    ok = ok && test::waitFinished(conversion->requestSetImpedance(0, {75.0, 0.0})) &&
         test::waitFinished(conversion->requestSetImpedance(1, {60.0, 10.0})) &&
         test::waitFinished(conversion->requestSetEnabled(true)) && sweepTo("converted");

    // This must happen before the recorders are destroyed, also after a failed step.
    for (auto& recorder : recorders)
        measurement.unsubscribe(recorder.get());
    return ok ? 0 : 1;
}
