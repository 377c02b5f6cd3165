// New factory system terms on a connected Vi4817, end to end on the simulated bus: the analyzer object hands
// out the system-terms control, a save stores the TERMS files in the instrument's file target, and the next
// sweep's factory corrections use the stored terms without a new connection or a new read of the files.
#include "event_log.h"
#include "vi4817correctionfiles.h"
#include "vnaroad_fixture.h"

#include <dud/devices/simusb/simfiletarget.h>
#include <dud/devices/simusb/simvi4817.h>

#include <sdk/systemtermscontrol.h>

#include <condition_variable>
#include <cstring>
#include <mutex>

using namespace sdk;
using namespace sdk::testing;
using dud::devices::simusb::SimFileTarget;
using dud::devices::simusb::SimUsbLogEntry;
using dud::devices::simusb::SimVi4817;

namespace {

using namespace std::chrono_literals;

// The notifications of the system-terms control, waited for with a limit.
class TermsLog : public service::ISystemTermsControl::Observer, public dud::test::EventLog
{
public:
    void started() override { add("started"); }
    void progressChanged(std::uint32_t percent) override { add("progress " + std::to_string(percent)); }
    void finished() override { add("finished"); }
    void errorOccurred(std::uint32_t error) override { add("error " + std::to_string(error)); }
};

// Terms of two ports over a plan of n points, each value moving linearly with the point index from `base`:
// Ed, Er, Es of both ports, Et(0, 1) and Et(1, 0).
struct LinearTerms
{
    double base;
    std::complex<double> at(int term, double index) const
    {
        return {base + 0.1 * term + 1e-4 * index, -0.05 * term + 2e-5 * index};
    }
    corrections::ErrorTerms make(int n) const
    {
        corrections::ErrorTerms terms(2, n);
        for (int port = 0; port < 2; ++port) {
            std::vector<std::complex<double>> v[4];
            for (int k = 0; k < n; ++k)
                for (int t = 0; t < 4; ++t)
                    v[t].push_back(at(4 * port + t, k));
            terms.setEdTerm(port, v[0]);
            terms.setErTerm(port, v[1]);
            terms.setEsTerm(port, v[2]);
            terms.setEtTerm(port, port == 0 ? 1 : 0, v[3]);
        }
        return terms;
    }
};

class Vi4817TermsRoad : public ManagerTest
{
protected:
    void TearDown() override
    {
        measure = nullptr;
        vna.reset();
        manager.reset();
        ManagerTest::TearDown();
    }
    // The instrument holds factory system terms and IF-switch files but no receiver correction, so the
    // measurement takes the terms as the power module answers them.
    void connectWithFactoryTerms()
    {
        instrument = SimVi4817::create(48175);
        FileMemoryInMemory files;
        putVi4817CorrectionFiles(files, false);
        for (const auto& [name, bytes] : files.files) {
            std::vector<std::uint8_t> raw(bytes.size());
            std::memcpy(raw.data(), bytes.data(), bytes.size());
            instrument->fileTarget().putFile(name, std::move(raw));
        }
        manager = startManager();
        vna = manager->createVna(DeviceId{Model("vi4817"), 0, 0});
        ASSERT_TRUE(vna);
        bus.plug(instrument);
        ASSERT_TRUE(eventually([&] { return vna->state() == IVna::State::Disconnected; }));
        ASSERT_TRUE(connectQuietly(*vna));
    }
    IStandardVnaMeasure* makeMeasure(int points, double start, double stop)
    {
        return makePort1SourceMeasure(*vna, points, start, stop);
    }
    std::error_code sweep()
    {
        return sweepQuietly(*vna, measure);
    }
    // The file reads (setup requests 0x81) the instrument has seen.
    std::size_t fileReads() const
    {
        std::size_t n = 0;
        for (const auto& e : instrument->log(SimUsbLogEntry::Kind::Control))
            n += e.request == SimFileTarget::kReadSetup;
        return n;
    }
    // The one-path correction of the last sweep: Ed, Er, Es of port 0 and Et(1, 0) at every point.
    struct PortCorrection
    {
        std::vector<std::complex<double>> ed, er, es, et;
    };
    PortCorrection correction() const
    {
        const auto all = measure->factoryCorrections();
        if (all.empty())
            return {};
        const auto& terms = all.front().terms;
        return {terms.ed(0), terms.er(0), terms.es(0), terms.et(1, 0)};
    }

    std::shared_ptr<SimVi4817> instrument;
    std::unique_ptr<DeviceManager> manager;
    std::unique_ptr<IVna> vna;
    IStandardVnaMeasure* measure = nullptr;
};

// Saved terms are the next sweep's terms: before the save the sweep carries the factory files' constant terms;
// after it, at every stimulus frequency, the new terms interpolated on their 1601-point plan (port 0's Ed, Er,
// Es and the transmission tracking of port 2's record), with no new connection and no file read. A save
// that the file target refuses part-way reports its failure and leaves the terms the module had.
TEST_F(Vi4817TermsRoad, SavedTermsReachTheNextSweepWithoutReconnecting)
{
    connectWithFactoryTerms();
    auto control = std::dynamic_pointer_cast<service::ISystemTermsControl>(
        vna->control(service::kSystemTermsControlKey));
    ASSERT_TRUE(control);
    ASSERT_TRUE(control->isAvailable());
    const FrequencyPlan plan = control->frequencyPlan();
    ASSERT_EQ(plan.segments.size(), 1u);
    const auto [low, high, planPoints] = plan.segments.front();
    ASSERT_EQ(planPoints, 1601);

    constexpr int kPoints = 101;
    measure = makeMeasure(kPoints, low, high);
    ASSERT_TRUE(measure);
    ASSERT_EQ(sweep(), std::error_code());
    const PortCorrection factory = correction();
    ASSERT_EQ(factory.ed.size(), std::size_t{kPoints});
    for (int i = 0; i < kPoints; ++i) {
        SCOPED_TRACE(i);
        const auto k = static_cast<std::size_t>(i);
        EXPECT_EQ(factory.ed[k], kVi4817Ed);
        EXPECT_EQ(factory.er[k], kVi4817Er);
        EXPECT_EQ(factory.es[k], kVi4817Es);
        EXPECT_EQ(factory.et[k], kVi4817Et);
    }

    TermsLog log;
    control->addObserver(&log);
    const LinearTerms saved{0.3};
    const std::size_t readsBefore = fileReads();
    control->writeTerms(std::chrono::sys_seconds{1709647629s}, 23.9, saved.make(planPoints));
    EXPECT_EQ(log.waitFor(4), (std::vector<std::string>{"started", "progress 0", "progress 100", "finished"}));
    ASSERT_TRUE(instrument->fileTarget().file("terms_port_2.bin"));

    ASSERT_EQ(sweep(), std::error_code());
    EXPECT_EQ(vna->state(), IVna::State::Connected);
    EXPECT_EQ(fileReads(), readsBefore);
    const auto stimulus = measure->stimulus();
    const auto expectSaved = [&](const PortCorrection& got) {
        ASSERT_EQ(got.ed.size(), std::size_t{kPoints});
        for (int i = 0; i < kPoints; ++i) {
            SCOPED_TRACE(i);
            const auto k = static_cast<std::size_t>(i);
            // The plan point the stimulus frequency falls on, fraction included.
            const double index = (stimulus->frequency(i) - low) / (high - low) * (planPoints - 1);
            EXPECT_LE(std::abs(got.ed[k] - saved.at(0, index)), 1e-9);
            EXPECT_LE(std::abs(got.er[k] - saved.at(1, index)), 1e-9);
            EXPECT_LE(std::abs(got.es[k] - saved.at(2, index)), 1e-9);
            EXPECT_LE(std::abs(got.et[k] - saved.at(7, index)), 1e-9);
        }
    };
    expectSaved(correction());

    // Refused at port 2's file: the failure is reported, nothing of it reaches the module.
    instrument->fileTarget().setRefusedWrite("terms_port_2.bin", SimFileTarget::NoSpace);
    const std::size_t from = log.size();
    ::testing::internal::CaptureStderr();
    control->writeTerms(std::chrono::sys_seconds{1709647629s}, 23.9, LinearTerms{0.7}.make(planPoints));
    const auto refused = log.waitFrom(from, 4);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(refused, (std::vector<std::string>{"started", "progress 0", "error 8", "finished"}));
    ASSERT_EQ(sweep(), std::error_code());
    expectSaved(correction());
    control->removeObserver(&log);
}

} // namespace
