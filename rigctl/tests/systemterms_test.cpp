// The system-terms wrapper over the SDK control of a simulated VU371: the plan, a save into the simulated
// file target with its reports, the refusal of an empty plan, the error codes and the time conversion.
#include "analyzer_fixture.h"

#include <dud/rigctl/sdksystemtermscontrol.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

using namespace dud::devices;
using namespace dud::devices::service;
using rigctl_test::SimulatedAnalyzer;

// Checks the system-terms wrapper at three depths: its static conversions alone, a wrapper whose
// control source gives nothing, and a full save on a simulated analyzer. This class turns the
// observer callbacks into short texts kept in arrival order, and the tests compare that list with
// the one they expect. A save may report after the call has returned, so the last test polls
// ended() before it reads the final list. The list is cumulative: a refusal recorded earlier stays
// at the front and has to be allowed for in later checks.
class TermsReports : public ISystemTermsControl::Observer
{
public:
    void onWriteStarted() override { add("started"); }
    // The argument is dropped, so progress reports all give the same text however far the write
    // has come.
    void onWriteProgress(std::uint32_t) override { add("progress"); }
    void onWriteFinished() override { add("finished"); }
    void onWriteFailed(std::int32_t code) override { add("failed " + std::to_string(code)); }
    // Returns a copy made under the lock, so the caller can index it while further reports arrive.
    std::vector<std::string> all()
    {
        std::lock_guard guard(mutex);
        return reports;
    }
    bool ended()
    {
        // Works on the copy from all() and takes no lock itself: the mutex is not recursive, and
        // locking it here as well would deadlock. Only the last report counts, so a "failed 2"
        // followed by "started" is not an end.
        const auto r = all();
        return !r.empty() && (r.back() == "finished" || r.back().starts_with("failed"));
    }

private:
    void add(std::string r)
    {
        std::lock_guard guard(mutex);
        reports.push_back(std::move(r));
    }
    // Guards reports, which may be appended to by a callback while the test thread is polling.
    std::mutex mutex;
    std::vector<std::string> reports;
};

TEST(SystemTermsWrapper, ErrorCodesOneToNinePassAndOthersBecomeZero)
{
    // Pairs of SDK code and reported code. Both ends of the range 1 to 9 are here with their outer
    // neighbours 0 and 10. The entry -9 shows that the sign is not dropped, and 255 stands for
    // values far above the range.
    const std::pair<std::int64_t, std::int32_t> table[] = {{1, 1},  {2, 2},  {7, 7},  {9, 9},  {0, 0},
                                                           {10, 0}, {-1, 0}, {-9, 0}, {255, 0}};
    for (const auto& [sdkCode, reported] : table) {
        SCOPED_TRACE(sdkCode);
        EXPECT_EQ(SdkSystemTermsControl::Listener::reportedCode(sdkCode), reported);
    }
    SdkSystemTermsControl::Listener listener;
    TermsReports reports;
    listener.add(&reports);
    listener.errorOccurred(7);
    listener.errorOccurred(10);
    // All bits set: read as unsigned or as -1, it lies outside 1 to 9 and is reported as 0.
    listener.errorOccurred(0xFFFFFFFFu);
    EXPECT_EQ(reports.all(), (std::vector<std::string>{"failed 7", "failed 0", "failed 0"}));
}

TEST(SystemTermsWrapper, TimeIsWholeSecondsSinceTheEpoch)
{
    // One second past the epoch tells the units apart: a count in milliseconds would be 1000, not
    // 1.
    const QDateTime oneSecond(QDate(1970, 1, 1), QTime(0, 0, 1), Qt::UTC);
    EXPECT_EQ(SdkSystemTermsControl::toSdkTime(oneSecond).time_since_epoch().count(), 1);
}

TEST(SystemTermsWrapper, WithoutControlTheDefaultsAndAnEmptyPlanIsStillReported)
{
    // The source hands out an empty handle at every request, so the wrapper never gets a control
    // to work with.
    SdkSystemTermsControl terms(ReacquiringControl<sdk::service::ISystemTermsControl>(
        [] { return sdk::ControlHandle<sdk::service::ISystemTermsControl>(); }));
    TermsReports reports;
    terms.addObserver(&reports);
    EXPECT_TRUE(terms.frequencyPlan().empty());
    EXPECT_FALSE(terms.isFrequencyPlanSupported());
    // This overload takes no plan, and without a control it ends silently: no report follows, not
    // even a failure.
    terms.saveSystemTerms(QDateTime::currentDateTimeUtc(), 1.0, dud::vna::ErrorTerms(1, 1));
    EXPECT_TRUE(reports.all().empty());
    // With an explicit plan the emptiness check still applies without a control, so the same
    // wrapper now reports code 2.
    terms.saveSystemTerms(QDateTime::currentDateTimeUtc(), 1.0, {}, dud::vna::ErrorTerms(1, 1));
    EXPECT_EQ(reports.all(), std::vector<std::string>{"failed 2"});
}

TEST(SystemTermsWrapper, ASaveWritesTheTermsIntoTheAnalyzersFileMemory)
{
    SimulatedAnalyzer analyzer("zuvi371");
    ASSERT_TRUE(analyzer.plugAndConnect());
    auto sim = std::dynamic_pointer_cast<dud::devices::simusb::SimFamilyAnalyzer>(analyzer.instrument);
    ASSERT_TRUE(sim);
    // any_cast by value needs the exact stored type, here a pointer to the interface and not to
    // the wrapper class. Another type would throw std::bad_any_cast.
    const auto terms = std::any_cast<std::shared_ptr<ISystemTermsControl>>(
        rigctl_test::makeControl(analyzer.registry, servicecontrols::keys::systemTerms, analyzer.vna.get()));
    ASSERT_TRUE(terms);
    TermsReports reports;
    terms->addObserver(&reports);

    // The analyzer leaves the factory with its terms files: a save must change what they hold.
    const auto contents = [&sim] {
        // Keyed by name, so the comparison of two snapshots does not depend on the order in which
        // the files are listed.
        std::map<std::string, std::vector<std::uint8_t>> byName;
        for (auto& file : sim->fileTarget().files())
            byName[file.name] = std::move(file.data);
        return byName;
    };
    const auto filesBefore = contents();

    // An empty plan is refused with the invalid-terms code, and nothing reaches the instrument.
    terms->saveSystemTerms(QDateTime::currentDateTimeUtc(), 1.0, {}, dud::vna::ErrorTerms(1, 1));
    // The list is read straight after the call, so the refusal has to be reported before
    // saveSystemTerms returns, and without a "started".
    EXPECT_EQ(reports.all(), std::vector<std::string>{"failed 2"});
    EXPECT_EQ(contents(), filesBefore);

    const auto plan = terms->frequencyPlan();
    ASSERT_FALSE(plan.empty());
    int points = 0;
    // The terms hold one value per frequency point over the whole plan: segments of 201 and 101
    // points would need 302 values.
    for (const auto& segment : plan)
        points += int(segment.points);
    const int ports = int(analyzer.vna->properties().portCount);
    dud::vna::ErrorTerms values(ports, points);
    const dud::vna::ErrorTerms::TermList ones(points, {1.0, 0.0});
    const dud::vna::ErrorTerms::TermList zeros(points, {0.0, 0.0});
    // Er and Et are one and the other terms zero. The inner loop also covers a equal to p, so no
    // port pair is left unset.
    for (int p = 0; p < ports; ++p) {
        values.setEdTerm(p, zeros);
        values.setEsTerm(p, zeros);
        values.setErTerm(p, ones);
        for (int a = 0; a < ports; ++a) {
            values.setExTerm(p, a, zeros);
            values.setEtTerm(p, a, ones);
            values.setElTerm(p, a, zeros);
        }
    }
    terms->saveSystemTerms(QDateTime::currentDateTimeUtc(), 1.0, values);
    // The refusal already left "failed 2" as the last entry, so ended() alone would be true at
    // once. Asking for more than one report makes the wait apply to this save.
    ASSERT_TRUE(rigctl_test::eventually([&] { return reports.ended() && reports.all().size() > 1; }));
    const auto all = reports.all();
    // Index 0 still holds the refusal, so the save's own reports begin at index 1.
    EXPECT_EQ(all[1], "started");
    EXPECT_EQ(all.back(), "finished");
    const auto filesAfter = contents();
    EXPECT_NE(filesAfter, filesBefore);
    // The reports object is declared after terms and is destroyed before it, so it has to be taken
    // off while both are alive.
    terms->removeObserver(&reports);
}

} // namespace
