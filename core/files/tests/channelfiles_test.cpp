// The file managers on a real channel of the channel controller, on the simulated two-port
// analyzer: a Touchstone save read back, a save that outlives its channel, a two-port file
// recalled into the active trace's memory and as static traces, and a CSV save of the channel.
#include <dud/core/channelset/channel.h>
#include <dud/core/channelset/channelcontroller.h>
#include <dud/core/files/csvmanager.h>
#include <dud/core/files/touchstonemanager.h>
#include <dud/core/power/powercalibration.h>
#include <dud/core/traceviews/memorytracecollection.h>
#include <dud/core/traceviews/memorytracecontroller.h>
#include <dud/core/trigger/triggercontrol.h>
#include <dud/core/trigger/triggerinputportcontroller.h>
#include <dud/core/trigger/triggeroutputportcontroller.h>
#include <dud/core/trigger/triggersourcecontainer.h>
#include <dud/objkit/selectioncollection.h>

#include <netcalc/touchstone/touchstone.h>

#include <QFile>
#include <QTemporaryDir>

#include "files_support.h"

namespace {

using namespace dud;
using namespace dud::core;
using dud::test::waitFinished;
using dud::test::waitFor;

// A connected simulated analyzer and a controller whose active channel has four traces and one
// finished sweep, ready for each test. The controller and the trigger control receive pointers to
// members declared above them; since members are destroyed in reverse order, those outlive their
// users, and reordering the declarations would break that.
class ChannelFiles : public ::testing::Test
{
protected:
    // The order counts: device first, then the controller set up from it, then traces, sweep
    // points and one measurement. A fatal assertion in here keeps the test body from running.
    void SetUp() override
    {
        registerMeasurementFormats();
        registerTraceCreators();
        manager.simBench().setSpeedFactor(0.0);
        manager.simBench().setNoiseEnabled(false);
        for (const devices::IDeviceInfo* info : *manager.foundVnaDevices()) {
            if (info->modelName() == "hb6382") {
                // static_cast checks nothing at run time; the match of the model name is all that
                // vouches for the derived type.
                vna = manager.createVna(*static_cast<const devices::DemoVnaDeviceInfo*>(info));
                break;
            }
        }
        // Null when no found device carries the model name.
        ASSERT_TRUE(vna);
        vna->connectDevice();
        // The state is polled, as the connection need not be complete when connectDevice returns;
        // the controller takes its plan factory and constraints from the device only afterwards.
        ASSERT_TRUE(waitFor([&] { return vna->connectionState() == devices::VnaBase::Connected; }));
        controller.setPowerSensorsCollection(&sensors);
        controller.setup(vna->measurePlanFactory(), vna->constraints());
        channel = controller.activeChannel();
        ASSERT_NE(channel, nullptr);
        // S11, S21, S12 and S22.
        channel->traceController()->addTraces(3);
        ASSERT_TRUE(sweep(*channel));
        // Last, because a Touchstone save is refused until a whole sweep has measured every
        // supported pair of mapped ports. The traces come before it so that both ports are
        // measured as sources, and the points before it because changing them starts the values
        // again.
        ASSERT_TRUE(runOnce(*channel));
        ASSERT_TRUE(dir.isValid());
    }

    // Sets the channel's sweep and keeps the same points in frequencies as the expected values: 11
    // points from 1e9 to 2e9, 1e8 apart.
    bool sweep(Channel& target)
    {
        frequencies = test::linearPoints(points, 1e9, 2e9);
        return test::setLinearSweep(*target.ratioMeasurement(), points, 1e9, 2e9);
    }

    bool runOnce(Channel& target)
    {
        // Made before start(), so a finished signal that comes early is still counted.
        QSignalSpy finished(target.measurement(), &Measurement::finished);
        target.measurement()->start(dud::not_null<devices::VnaBase*>(vna.get()), nullptr);
        return waitFor([&] { return finished.count() > 0; }, 20000);
    }

    static constexpr int points = 11;
    devices::DeviceManager manager;
    std::unique_ptr<devices::VnaBase> vna;
    objkit::UndoManager undo;
    TriggerSourceContainer sources;
    TriggerInputPortCollection inputs;
    TriggerInputPortController inputController{&inputs};
    TriggerOutputPortCollection outputs;
    TriggerOutputPortController outputController{&outputs, nullptr};
    TriggerControl trigger{&sources, &inputController, &outputController};
    PowerSensorsCollection sensors{nullptr};
    ChannelCollection collection;
    ChannelController controller{&trigger, &collection, nullptr, &undo};
    Channel* channel = nullptr;
    std::vector<double> frequencies;
    QTemporaryDir dir;
};

// Saves through the manager, reads the file with the Touchstone reader and compares each value
// with what the measurement holds, so a swapped row and column or a shifted point would show.
TEST_F(ChannelFiles, TouchstoneSaveOfTheChannelReadsBack)
{
    TouchstoneManager files;
    files.setPortCount(2);
    // Without mapped ports the request would finish at once and write no file.
    files.saveStorage()->selectAll();
    QFuture<void> future = files.requestSaveDataToTouchstone(dir.filePath("channel"), channel);
    ASSERT_TRUE(waitFinished(future));
    // The future has ended by now; the call rethrows an exception stored in it, so a refused or
    // failed save fails the test here with its own error.
    future.waitForFinished();

    const std::optional<touchstone::TouchstoneData> read =
        Touchstone::read(dir.filePath("channel.s2p"), touchstone::Format::Real_Imaginary);
    ASSERT_TRUE(read);
    ASSERT_EQ(read->network.portCount(), 2);
    ASSERT_EQ(read->network.pointsCount(), points);
    // Counts the pairs that had a full set of measured values.
    int compared = 0;
    for (int row = 0; row < 2; ++row) {
        for (int col = 0; col < 2; ++col) {
            SCOPED_TRACE(QStringLiteral("S%1%2").arg(row + 1).arg(col + 1).toStdString());
            const auto guard =
                channel->measurement()->data(MeasureParameter(constants::scattering(), {row, col}));
            const QList<std::complex<double>> measured = *guard;
            for (int p = 0; p < points; ++p) {
                EXPECT_NEAR(read->network.frequency(p), frequencies[p], 1e-3);
                // A pair without a value for each point is expected as zeros in the file.
                const std::complex<double> expected =
                    measured.size() == points ? measured[p] : std::complex<double>();
                // The tolerance grows with the value: 1e-6 around zero, 2e-6 for a magnitude of 1.
                EXPECT_NEAR(std::abs(read->network(row, col, p) - expected), 0.0,
                            1e-6 * (1 + std::abs(expected)));
            }
            compared += measured.size() == points ? 1 : 0;
        }
    }
    // Keeps the test from passing on zeros compared with zeros.
    EXPECT_GT(compared, 0) << "the channel measured nothing";
}

// The detached channel gets its own traces, points and sweep, because SetUp measured only the
// active one.
TEST_F(ChannelFiles, TouchstoneSaveOutlivesItsChannel)
{
    std::shared_ptr<Channel> detached = controller.createDetachedChannel();
    ASSERT_TRUE(detached);
    detached->traceController()->addTraces(3);
    ASSERT_TRUE(sweep(*detached));
    ASSERT_TRUE(runOnce(*detached));
    TouchstoneManager files;
    files.setPortCount(2);
    files.saveStorage()->selectAll();
    QFuture<void> future = files.requestSaveDataToTouchstone(dir.filePath("gone"), detached.get());
    // Drops the test's reference while the write may still be running; the task has to manage with
    // the values copied during the request.
    detached.reset();
    ASSERT_TRUE(waitFinished(future));
    future.waitForFinished();
    const auto read = Touchstone::read(dir.filePath("gone.s2p"), touchstone::Format::Real_Imaginary);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->network.pointsCount(), points);
}

// Recalls the same file twice, once for each destination, and counts the traces after each.
TEST_F(ChannelFiles, TwoPortFileBecomesAMemoryTraceOrStaticTracesOfTheChannel)
{
    const QString path = dir.filePath("dut.s2p");
    {
        NetworkData network(2);
        // Uses the channel's own frequencies, as the recall check refuses others. The values run
        // S11, S12, S21, S22; the imaginary part of S22 is the point's index, so it reaches 10 at
        // the last point.
        for (int p = 0; p < points; ++p)
            network.addLine(frequencies[p], {{0.1, 0}, {0.2, 0}, {0.3, 0}, {0.4, double(p)}});
        ASSERT_TRUE(Touchstone::write(path, network, touchstone::WriteOptions{}, nullptr));
    }
    TouchstoneManager files;
    // Gives the recall mapping two analyzer ports; with fewer than the file has, reading it would
    // answer FilePortsMoreThanVna.
    files.setPortCount(2);
    const int before = channel->traces()->size();

    // Into the active trace's memory: one memory trace more, no trace more.
    ASSERT_EQ(files.recallDataFromTouchstone(path), touchstone::FileValidity::Valid);
    files.setRecallDestination(touchstone::DataRecallDestination::ToActiveTraceMemory);
    EXPECT_EQ(files.checkRecallData(channel), touchstone::DataValidity::Valid);
    TraceView* active = channel->traceController()->activeTrace();
    ASSERT_NE(active, nullptr);
    const int memories = active->memoryTraceController()->traces()->size();
    // An empty string means the channel did not refuse.
    EXPECT_EQ(files.recallDataToChannel(channel, touchstone::DataRecallStrategy::SetupAsChannel), QString());
    EXPECT_EQ(active->memoryTraceController()->traces()->size(), memories + 1);
    EXPECT_EQ(channel->traces()->size(), before);
    // The recall used up the held data, which is why the file is read again for the second
    // destination.
    EXPECT_FALSE(files.hasRecallData());

    ASSERT_EQ(files.recallDataFromTouchstone(path), touchstone::FileValidity::Valid);
    files.setRecallDestination(touchstone::DataRecallDestination::ToStaticTrace);
    EXPECT_EQ(files.checkRecallData(channel), touchstone::DataValidity::Valid);
    EXPECT_EQ(files.recallDataToChannel(channel, touchstone::DataRecallStrategy::SetupAsChannel), QString());
    int statics = 0;
    for (TraceView* view : *channel->traces()) {
        if (view->dataTrace()->traceType() == constants::staticTrace())
            ++statics;
    }
    // One static trace for each of the four S-parameters of a two-port file.
    EXPECT_EQ(statics, 4);
}

// Checks the shape of the written table and its last frequency rather than the measured values.
TEST_F(ChannelFiles, CsvSaveOfTheChannel)
{
    CSVManager files(QLocale::c(), nullptr);
    files.setDecimalSeparator(vna::csv::DecimalSeparator::Point);
    files.setFormat(vna::csv::Format::RealImag);
    files.setScope(vna::csv::Scope::AllTraces);
    EXPECT_EQ(files.checkExportError(channel), CSVManager::ExportError::None);
    QFuture<void> future = files.requestSaveDataToCSV(dir.filePath("channel"), channel);
    ASSERT_TRUE(waitFinished(future));
    future.waitForFinished();
    QFile file(dir.filePath("channel.csv"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines.join('\n').contains("Freq(Hz)"));
    // The stimulus column of the channel's stimulus and two columns for each of the four traces.
    const QString last = lines.last();
    EXPECT_EQ(last.split(',').size(), 1 + 2 * 4) << last.toStdString();
    // The last row is the end of the sweep, so its first column holds the highest frequency.
    EXPECT_NEAR(last.split(',').first().toDouble(), frequencies.back(), 1e-3);

    // The cast gives the null pointer the type Channel*, which selects the overload taking a
    // channel. The request has to answer with a canceled future.
    EXPECT_TRUE(
        files.requestSaveDataToCSV(dir.filePath("none"), static_cast<Channel*>(nullptr)).isCanceled());
}

} // namespace
