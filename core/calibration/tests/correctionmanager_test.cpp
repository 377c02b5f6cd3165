/*
 * Checks how CorrectionManager keeps its list of correctors consistent: which rows stay enabled,
 * what the model roles show, how a new stimulus reaches the correctors and the builder, and what
 * saving and recalling leave on disk. The helpers build correctors from synthetic error terms, so
 * no measurement is needed. Tests append them to a manager and then compare the enabled flags in
 * row order, the active correctors and the signal counts. The persistence tests work in a
 * temporary folder that holds both the settings file and the correctors directory.
 */
#include <dud/core/calibration/correctionmanager.h>
#include <dud/core/calibration/correctorfactory.h>
#include <dud/core/calibration/correctors.h>
#include <dud/core/stimulus/frequencypoints.h>

#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <message_log.h>

namespace {

using namespace dud;
using namespace dud::core;
using Complex = std::complex<double>;
using List = vna::ErrorTerms::TermList;
using vna::CorrectorType;

// Shared by the stimulus and the error terms, so that each term list has one value per frequency
// point.
constexpr int channelPointCount = 5;

// The frequency limits are fixed, so two calls with the same n describe the same stimulus and a
// different n alone makes it differ.
std::unique_ptr<StimulusFrequencyPoints> channelPoints(int n = channelPointCount)
{
    return std::make_unique<LinearPoints>(1e9, 2e9, n);
}

// Fills each term for each port and port pair, p equal to q included, so that any corrector type
// used here finds what it needs. Tracking terms are 1 and the others small, which keeps the
// correction close to identity.
vna::ErrorTerms allTerms(int ports)
{
    vna::ErrorTerms terms(ports, channelPointCount);
    const List one(channelPointCount, Complex(1, 0)), small(channelPointCount, Complex(0.01, 0.02));
    for (int p = 0; p < ports; ++p) {
        terms.setEdTerm(p, small);
        terms.setEsTerm(p, small);
        terms.setErTerm(p, one);
        for (int q = 0; q < ports; ++q) {
            terms.setEtTerm(p, q, one);
            terms.setElTerm(p, q, small);
        }
    }
    return terms;
}

// The terms cover four ports whatever the manager's size, so a test can build a corrector that a
// two-port manager has to judge.
std::unique_ptr<ICorrector> make(CorrectorType type, std::vector<int> ports)
{
    return CorrectorFactory::createCorrector(type, channelPoints(), allTerms(4), ports);
}

// One flag per row, in collection order, so a comparison also catches a change in a row that
// should have been left alone.
std::vector<bool> enabledFlags(const CorrectionManager& manager)
{
    std::vector<bool> flags;
    for (const auto& info : *manager.correctorCollection())
        flags.push_back(info.enabled);
    return flags;
}

TEST(CorrectionManager, AnEnabledCorrectorDisablesTheOnesSharingAParameter)
{
    CorrectionManager manager(channelPoints(), 4);
    auto* collection = manager.correctorCollection();
    manager.appendCorrector(make(CorrectorType::FullOnePort, {0}), true);
    manager.appendCorrector(make(CorrectorType::FullOnePort, {1}), true);
    manager.appendCorrector(make(CorrectorType::FullOnePort, {2}), true);
    // The spies start after the three one-port rows are in, so their counts cover only the
    // two-port corrector.
    QSignalSpy changed(collection, &QAbstractItemModel::dataChanged);
    QSignalSpy added(&manager, &CorrectionManager::newCorrectorAdded);
    manager.appendCorrector(make(CorrectorType::FullTwoPort, {0, 1}), true);
    // The two-port corrector on 0 and 1 shares reflection parameters with rows 0 and 1, which go
    // off. Row 2 measures port 2 alone and stays on.
    EXPECT_EQ(enabledFlags(manager), (std::vector<bool>{false, false, true, true}));
    // One change for each row switched off; the appended row does not add a third.
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(added.count(), 1);
    EXPECT_EQ(manager.activeCorrectors().size(), 2u);
    // The order of the requested ports does not matter: {1, 0} finds the corrector built for {0,
    // 1}. No enabled corrector covers both 1 and 3, hence null below.
    EXPECT_EQ(manager.activeCorrectorForPorts({1, 0}),
              collection->at(3, objkit::details::raw_tag).corrector.get());
    EXPECT_EQ(manager.activeCorrectorForPorts({1, 3}), nullptr);

    // Added disabled: nothing else changes.
    manager.appendCorrector(make(CorrectorType::FullOnePort, {2}), false);
    EXPECT_EQ(enabledFlags(manager), (std::vector<bool>{false, false, true, true, false}));

    // Enabling a row disables its rivals; disabling touches nobody else.
    QSignalSpy active(&manager, &CorrectionManager::activeCorrectorsChanged);
    EXPECT_TRUE(collection->setData(collection->index(0), true, CorrectorCollection::EnabledRole));
    // Row 0 takes its reflection parameter back from row 3, and the whole two-port corrector goes
    // off, port 1 included.
    EXPECT_EQ(enabledFlags(manager), (std::vector<bool>{true, false, true, false, false}));
    EXPECT_TRUE(collection->setData(collection->index(0), false, CorrectorCollection::EnabledRole));
    // Row 3 does not come back when its rival is disabled; it has to be enabled again explicitly.
    EXPECT_EQ(enabledFlags(manager), (std::vector<bool>{false, false, true, false, false}));
    // One signal per setData call, even though the first call changed two rows.
    EXPECT_EQ(active.count(), 2);
    EXPECT_FALSE(collection->setData(collection->index(0), true, CorrectorCollection::PortsRole));

    // The set is both input and output. Port 2 has a one-port corrector that needs no other port,
    // so nothing is added.
    QSet<int> ports{2};
    manager.updateActivePortsToMeasure(&ports);
    EXPECT_EQ(ports, QSet<int>{2});
    EXPECT_TRUE(collection->setData(collection->index(3), true, CorrectorCollection::EnabledRole));
    QSet<int> s11{0};
    manager.updateActivePortsToMeasure(&s11);
    // With row 3 active, correcting port 0 also needs sweeps from port 1, so {0} grows to {0, 1}.
    EXPECT_EQ(s11, (QSet<int>{0, 1}));
}

TEST(CorrectionManager, RolesShowTypePortsAndDate)
{
    CorrectionManager manager(channelPoints(), 4);
    auto corrector = make(CorrectorType::FullNPort, {0, 1, 2});
    corrector->setCalibrationMeta({"m", "s", QDateTime::fromSecsSinceEpoch(1'700'000'000, QTimeZone::utc())});
    manager.appendCorrector(std::move(corrector), true);
    // A single reflection tracking term is enough to construct this response corrector. It gets no
    // calibration meta, which is why its date is invalid below.
    vna::ErrorTerms terms(1, channelPointCount);
    terms.setErTerm(0, List(channelPointCount, Complex(1, 0)));
    manager.appendCorrector(CorrectorFactory::createCorrector(CorrectorType::ResponseOpenShort,
                                                              channelPoints(), std::move(terms), {0}),
                            false);
    const auto* collection = manager.correctorCollection();
    // Ports are counted from 0 in the code and from 1 in the displayed text.
    EXPECT_EQ(collection->data(collection->index(0), CorrectorCollection::PortsRole).toString(), "1, 2, 3");
    EXPECT_EQ(collection->data(collection->index(0), Qt::DisplayRole).toString(), "Full N-Port");
    EXPECT_EQ(collection->data(collection->index(1), CorrectorCollection::CalibrationTypeRole).toString(),
              "Response Open Short");
    EXPECT_EQ(
        collection->data(collection->index(0), CorrectorCollection::DateRole).toDateTime().toSecsSinceEpoch(),
        1'700'000'000);
    EXPECT_FALSE(collection->data(collection->index(1), CorrectorCollection::DateRole).isValid());
    EXPECT_EQ(collection->roleNames().value(CorrectorCollection::EnabledRole), "enabled");
    // Pins the role's number, Qt::UserRole (256) plus 5, so a role inserted before it is noticed
    // here.
    EXPECT_EQ(int(CorrectorCollection::DateRole), 261);
}

TEST(CorrectionManager, CorrectorsWithTooManyPortsAreDropped)
{
    CorrectionManager manager(channelPoints(), 2);
    // The log has to exist before the append in order to catch its warning.
    test::MessageLog log;
    manager.appendCorrector(make(CorrectorType::FullNPort, {0, 1, 2}), true);
    EXPECT_EQ(log.count(QtWarningMsg, "The corrector uses more ports than the VNA has"), 1);
    // The limit concerns how many ports a corrector uses: three exceed this manager's two, while a
    // single port passes, even with index 3.
    manager.appendCorrector(make(CorrectorType::FullOnePort, {3}), true);
    EXPECT_EQ(manager.correctorCollection()->size(), 1);
}

TEST(CorrectionManager, AdaptingFollowsTheStimulusAndResetsTheBuilder)
{
    CorrectionManager manager(channelPoints(), 2);
    manager.appendCorrector(make(CorrectorType::FullTwoPort, {0, 1}), true);
    const auto corrector = manager.activeCorrectors().front();
    QSignalSpy active(&manager, &CorrectionManager::activeCorrectorsChanged);
    // A separate object with equal points counts as no change, so nothing is emitted.
    manager.adapt(std::shared_ptr<StimulusFrequencyPoints>(channelPoints()));
    EXPECT_EQ(active.count(), 0);

    auto& builder = manager.correctorBuilder();
    builder.setType(CorrectorType::FullOnePort);
    builder.setPorts({0});
    // Leaves an assembly in progress with terms of five points, which must not survive the switch
    // to nine.
    builder.terms().setEdTerm(0, List(channelPointCount));
    manager.adapt(std::shared_ptr<StimulusFrequencyPoints>(channelPoints(9)));
    EXPECT_EQ(active.count(), 1);
    EXPECT_EQ(corrector->adaptedTerms().length(), 9);
    EXPECT_EQ(builder.build(), nullptr);

    // A complete assembly builds at the current points, then the builder is idle again.
    builder.setType(CorrectorType::ResponseOpen);
    builder.setPorts({1});
    // The term needs nine values now, one per point of the stimulus just adapted to.
    builder.terms().setErTerm(1, List(9, Complex(1, 0)));
    const auto built = builder.build();
    ASSERT_TRUE(built);
    EXPECT_EQ(built->originalFrequencies()->size(), 9);
    // A successful build uses up the assembly, so a second call has nothing to return.
    EXPECT_EQ(builder.build(), nullptr);
}

TEST(CorrectionManager, SaveAndRecallKeepOrderAndFlags)
{
    QTemporaryDir temporary;
    QDir dir(temporary.path());
    QSettings settings(temporary.filePath("state.ini"), QSettings::IniFormat);
    {
        // The manager ends with this scope, so the recalled one can learn its state only from the
        // settings and the files.
        CorrectionManager manager(channelPoints(), 4);
        manager.appendCorrector(make(CorrectorType::FullOnePort, {0}), true);
        manager.appendCorrector(make(CorrectorType::FullTwoPort, {2, 3}), false);
        // Shares port 0 with the first corrector but corrects transmission, not reflection, so
        // both stay enabled.
        manager.appendCorrector(make(CorrectorType::ResponseThru, {1, 0}), true);
        ASSERT_TRUE(manager.save(settings, dir));
    }
    // Files are named after the row, from 0, which ties each one to its entry in the settings
    // array.
    EXPECT_EQ(QDir(dir.filePath("correctors")).entryList(QDir::Files), (QStringList{"0", "1", "2"}));
    EXPECT_FALSE(dir.exists("correctors.tmp"));
    EXPECT_FALSE(dir.exists("correctors.bak"));

    CorrectionManager recalled(channelPoints(), 4);
    // Present before the recall and expected to be gone after it: the size is 3, not 4.
    recalled.appendCorrector(make(CorrectorType::FullOnePort, {3}), true);
    recalled.recall(settings, dir);
    // The caller's directory object must still point to the same folder after the recall.
    EXPECT_EQ(dir.absolutePath(), QDir(temporary.path()).absolutePath());
    ASSERT_EQ(recalled.correctorCollection()->size(), 3);
    EXPECT_EQ(enabledFlags(recalled), (std::vector<bool>{true, false, true}));
    std::vector<CorrectorType> types;
    for (const auto& info : *recalled.correctorCollection())
        types.push_back(info.corrector->type());
    EXPECT_EQ(types, (std::vector{CorrectorType::FullOnePort, CorrectorType::FullTwoPort,
                                  CorrectorType::ResponseThru}));

    // An empty collection removes the saved set and its array.
    recalled.clearCorrectors();
    ASSERT_TRUE(recalled.save(settings, dir));
    EXPECT_FALSE(dir.exists("correctors"));
    // beginReadArray returns 0 for an absent array. It still opens a group, so endArray has to
    // follow before other keys are used.
    EXPECT_EQ(settings.beginReadArray("correctors"), 0);
    settings.endArray();
}

// A state whose corrector file is missing recalls the others, those after it included, with
// their flags.
TEST(CorrectionManager, RecallSkipsAMissingCorrectorFile)
{
    QTemporaryDir temporary;
    QDir dir(temporary.path());
    QSettings settings(temporary.filePath("state.ini"), QSettings::IniFormat);
    {
        CorrectionManager manager(channelPoints(), 4);
        manager.appendCorrector(make(CorrectorType::FullOnePort, {0}), true);
        manager.appendCorrector(make(CorrectorType::FullTwoPort, {2, 3}), false);
        manager.appendCorrector(make(CorrectorType::ResponseThru, {1, 0}), true);
        ASSERT_TRUE(manager.save(settings, dir));
    }
    // Removes the file of the disabled two-port corrector, the middle of the three.
    ASSERT_TRUE(QFile::remove(dir.filePath("correctors/1")));
    CorrectionManager recalled(channelPoints(), 4);
    recalled.recall(settings, dir);
    ASSERT_EQ(recalled.correctorCollection()->size(), 2);
    // Each flag stays with its own file. Flags matched by position would give {true, false},
    // because the missing row's false would fall to the thru corrector.
    EXPECT_EQ(enabledFlags(recalled), (std::vector<bool>{true, true}));
    std::vector<CorrectorType> types;
    for (const auto& info : *recalled.correctorCollection())
        types.push_back(info.corrector->type());
    EXPECT_EQ(types, (std::vector{CorrectorType::FullOnePort, CorrectorType::ResponseThru}));
}

TEST(CorrectionManager, AFailedSaveKeepsThePreviousSet)
{
    QTemporaryDir temporary;
    QDir dir(temporary.path());
    QSettings settings(temporary.filePath("state.ini"), QSettings::IniFormat);
    CorrectionManager manager(channelPoints(), 4);
    manager.appendCorrector(make(CorrectorType::FullOnePort, {0}), true);
    ASSERT_TRUE(manager.save(settings, dir));

    // A plain file where the backup directory goes: the old set cannot be moved aside.
    QFile blocker(dir.filePath("correctors.bak"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    manager.appendCorrector(make(CorrectorType::FullOnePort, {1}), true);
    test::MessageLog log;
    EXPECT_FALSE(manager.save(settings, dir));
    EXPECT_EQ(log.count(QtWarningMsg, "Failed to"), 1);
    // Only the first save's file is there; a set replaced in part or in full would also show "1".
    EXPECT_EQ(QDir(dir.filePath("correctors")).entryList(QDir::Files), QStringList{"0"});
    EXPECT_FALSE(dir.exists("correctors.tmp"));
    // The settings must agree with the kept files: an array of two entries beside one file would
    // describe a corrector that was never stored.
    EXPECT_EQ(settings.beginReadArray("correctors"), 1);
    settings.endArray();
}

TEST(CorrectionManager, UnreadableFilesAddNothing)
{
    QTemporaryDir temporary;
    QFile file(temporary.filePath("bad.scor"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a corrector at all");
    // Closing flushes the text to disk, so the load below meets real but meaningless content. The
    // second load covers a file that does not exist.
    file.close();
    CorrectionManager manager(channelPoints(), 2);
    manager.appendCorrector(make(CorrectorType::FullTwoPort, {0, 1}), true);
    const auto before = manager.activeCorrectors();
    QSignalSpy active(&manager, &CorrectionManager::activeCorrectorsChanged);
    EXPECT_FALSE(manager.loadCorrector(file.fileName()));
    EXPECT_FALSE(manager.loadCorrector(temporary.filePath("missing.scor")));
    // A failed load must leave the working corrector active and emit nothing, so listeners do not
    // recompute for no reason.
    EXPECT_EQ(manager.activeCorrectors(), before);
    EXPECT_EQ(active.count(), 0);
}

} // namespace
