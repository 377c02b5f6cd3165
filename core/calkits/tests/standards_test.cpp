// Calibration standards, their views and their records in kit streams.
#include <dud/core/calkits/connectorspecificationio.h>
#include <dud/core/calkits/standardio.h>
#include <dud/core/calkits/standardview.h>

#include <QBuffer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace dud::core;
using namespace dud::vna::cstd;
using Type = StandardViewEnums::StandardType;
using Definition = StandardViewEnums::DefinitionType;

namespace {

// Each call builds a new specification because the standards take ownership of the one they get.
// The defaults, 50 ohm and 26.5 GHz, are the values the range and offset checks below expect to
// find in a new standard.
std::unique_ptr<CoaxialConnectorSpecification> coaxial(double impedance = 50, double maxFreq = 26.5e9)
{
    return std::make_unique<CoaxialConnectorSpecification>("3.5 mm", false, impedance, maxFreq);
}

std::unique_ptr<WaveguideConnectorSpecification> waveguide()
{
    auto spec = std::make_unique<WaveguideConnectorSpecification>("WR137");
    spec->setWidth(0.0348488);
    spec->setHeight(0.0157988);
    return spec;
}

// Tests that patch bytes rely on the record being written with big-endian integers of four bytes
// and doubles of eight.
QByteArray bytesOf(IStandard* standard)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    StandardIO::serialize(out, standard);
    return bytes;
}

// Gives a null pointer when the record is refused, which is what the damage tests look for.
std::unique_ptr<IStandard> readBack(const QByteArray& bytes)
{
    QDataStream in(bytes);
    return StandardIO::deserialize(in);
}

} // namespace

TEST(Standards, ModelsEvaluateToTheNetcalcModels)
{
    OpenStandard open(coaxial());
    open.tract()->setOffsetDelay(2.335e-11);
    open.setC0(4.584e-14);
    open.setC1(-1.04e-27);
    open.setC2(-1.689e-35);
    open.setC3(8.9e-46);
    // The offset is written as loss, delay, impedance. The standard is never told the 50 ohm; it
    // takes them from its connector, so the reference model has to name them.
    const OpenModel openModel(std::make_unique<CoaxialTract>(CoaxialTractOffset{0, 2.335e-11, 50}),
                              {4.584e-14, -1.04e-27, -1.689e-35, 8.9e-46});

    ShortStandard shortStandard(coaxial());
    shortStandard.tract()->setOffsetDelay(3.0221e-11);
    shortStandard.tract()->setOffsetLoss(3e9);
    shortStandard.setL0(1.1e-12);
    const ShortModel shortModel(std::make_unique<CoaxialTract>(CoaxialTractOffset{3e9, 3.0221e-11, 50}),
                                {1.1e-12, 0, 0, 0});

    // A 75 ohm connector evaluated against a 50 ohm reference shows that the line impedance comes
    // from the connector and is kept apart from the reference impedance.
    LoadArbitraryStandard arbitrary(coaxial(75));
    arbitrary.setResistance(60);
    arbitrary.setInductance(1e-10);
    const LoadArbitraryModel arbitraryModel(std::make_unique<CoaxialTract>(CoaxialTractOffset{0, 0, 75}), 60,
                                            1e-10);

    ThruStandard thru(coaxial());
    thru.tract()->setOffsetDelay(1.19483e-10);
    thru.tract()->setOffsetLoss(3e9);
    const ThruModel thruModel(std::make_unique<CoaxialTract>(CoaxialTractOffset{3e9, 1.19483e-10, 50}));

    for (double f : {1e6, 1e9, 1.3e10, 2.6e10}) {
        SCOPED_TRACE(f);
        // Exact equality is intended: the view has to hand its parameters on unchanged, and a
        // rounded or rescaled coefficient would show up here.
        EXPECT_EQ(open.definition()->reflection(f, 50), openModel.reflection(f, 50));
        EXPECT_EQ(shortStandard.definition()->reflection(f, 50), shortModel.reflection(f, 50));
        EXPECT_EQ(arbitrary.definition()->reflection(f, 50), arbitraryModel.reflection(f, 50));
        const dud::vna::ScatteringPoint2d a = thru.definition()->scattering(f, 50);
        const dud::vna::ScatteringPoint2d b = thruModel.scattering(f, 50);
        EXPECT_EQ(a.s21, b.s21);
        EXPECT_EQ(a.s11, b.s11);
    }
    LoadMatchedStandard matched(coaxial());
    EXPECT_EQ(matched.definition()->reflection(1e9, 50), std::complex<double>());
}

TEST(Standards, RangeFollowsTheConnectorAndClamps)
{
    OpenStandard open(coaxial());
    EXPECT_EQ(open.minimumFrequency(), 0);
    EXPECT_EQ(open.maximumFrequency(), 26.5e9);
    EXPECT_EQ(open.tract()->offsetZ0(), 50);
    // The limits stay within 0 and 200e9 and in order, the last one set pushing the other. A
    // minimum of 3e11 becomes 200e9 and lifts the maximum from 26.5e9 with it; a maximum of -1
    // becomes 0 and pulls the minimum down.
    open.setMinimumFrequency(3e11);
    EXPECT_EQ(open.minimumFrequency(), 200e9);
    EXPECT_EQ(open.maximumFrequency(), 200e9);
    open.setMaximumFrequency(-1);
    EXPECT_EQ(open.minimumFrequency(), 0);
    EXPECT_EQ(open.maximumFrequency(), 0);

    open.setMinimumFrequency(2e9);
    open.setMaximumFrequency(26.5e9);
    open.setMaximumFrequency(1e9);
    EXPECT_EQ(open.minimumFrequency(), 1e9);

    open.tract()->setOffsetDelay(1e-11);
    open.setC1(5);
    QSignalSpy z0(open.tract(), &CoaxialTractView::offsetZ0Changed);
    // A new connector of the same media keeps the offset object, its delay and the coefficients.
    // Only the impedance follows, with one signal, and the maximum returns from 1e9 to the
    // connector's 26.5e9.
    open.setConnector(coaxial(75));
    EXPECT_EQ(open.tract()->offsetDelay(), 1e-11);
    EXPECT_EQ(open.c1(), 5);
    ASSERT_EQ(z0.count(), 1);
    EXPECT_EQ(z0.at(0).at(0).toDouble(), 75);
    EXPECT_EQ(open.maximumFrequency(), 26.5e9);

    QSignalSpy c0(&open, &OpenStandard::c0Changed);
    open.setC0(1e-14);
    // The two setters compare differently. A relative change of 1e-14 counts as no change for C0,
    // while L0 signals even for the neighbouring double, so both of its calls are counted.
    open.setC0(1e-14 * (1 + 1e-14));
    EXPECT_EQ(c0.count(), 1);
    ShortStandard shortStandard(coaxial());
    QSignalSpy l0(&shortStandard, &ShortStandard::l0Changed);
    shortStandard.setL0(1e-12);
    shortStandard.setL0(std::nextafter(1e-12, 1.0));
    EXPECT_EQ(l0.count(), 2);
}

TEST(Standards, ShortAndThruRebuildTheirOffsetForANewConnector)
{
    ShortStandard shortStandard(coaxial());
    shortStandard.setL0(2e-12);
    shortStandard.tract()->setOffsetDelay(1e-11);
    QSignalSpy tract(&shortStandard, &ShortStandard::tractChanged);
    auto guide = waveguide();
    // Read before the move below, which leaves guide null.
    const double ratio = guide->heightWidthRatio();
    const double cutoff = guide->minFreq();
    shortStandard.setConnector(std::move(guide));
    // One change of media emits tractChanged twice. The inductance survives, but the offset is
    // replaced by a waveguide one with zero delay, so a tract pointer fetched earlier must not be
    // used afterwards.
    EXPECT_EQ(tract.count(), 2);
    EXPECT_EQ(shortStandard.l0(), 2e-12);
    auto* view = qobject_cast<WaveguideTractView*>(shortStandard.tract());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->offsetDelay(), 0);
    EXPECT_EQ(view->heightWidthRatio(), ratio);
    EXPECT_EQ(view->cutoffFrequency(), cutoff);
    // Editing the waveguide changes the cutoff the offset uses.
    auto* spec = qobject_cast<WaveguideConnectorSpecification*>(shortStandard.connector()->specification());
    spec->setWidth(0.05);
    // The cutoff is half the speed of light divided by the width: 149896229 / 0.05 is about 2.998
    // GHz.
    EXPECT_DOUBLE_EQ(view->cutoffFrequency(), 149896229.0 / 0.05);
    // A connector of another media is refused.
    shortStandard.setConnector(std::make_unique<NonCoaxialConnectorSpecification>("n", false, 1, 2));
    EXPECT_EQ(shortStandard.connector()->specification()->media(), ConnectorEnums::MediaType::Waveguide);

    ThruStandard thru(coaxial());
    thru.connector1()->setGender(ConnectorEnums::Gender::Female);
    thru.tract()->setOffsetDelay(1e-10);
    // Unlike the open standard, a thru starts over even when the media stays the same: the gender
    // returns to male and the delay to 0. Both connectors then point to one shared specification.
    thru.setConnector(coaxial(50, 18e9));
    EXPECT_EQ(thru.connector1()->gender(), ConnectorEnums::Gender::Male);
    EXPECT_EQ(thru.tract()->offsetDelay(), 0);
    EXPECT_EQ(thru.maximumFrequency(), 18e9);
    EXPECT_EQ(thru.connector1()->specification(), thru.connector2()->specification());
}

TEST(Standards, DataBasedStandardsHoldMatchingData)
{
    OnePortDataBasedStandard onePort(coaxial(), {}, {});
    EXPECT_TRUE(onePort.empty());
    EXPECT_EQ(onePort.maximumFrequency(), 0);
    QSignalSpy points(&onePort, &OnePortDataBasedStandard::pointsChanged);
    EXPECT_TRUE(onePort.setData({1e9, 2e9, 3e9}, {{0.1, 0}, {0.2, 0}, {0.3, 0}}));
    EXPECT_EQ(onePort.minimumFrequency(), 1e9);
    EXPECT_EQ(onePort.maximumFrequency(), 3e9);
    EXPECT_EQ(onePort.points(), 3);
    // Values between points are interpolated linearly: halfway from 0.1 to 0.2 gives 0.15, with a
    // small tolerance for rounding.
    EXPECT_NEAR(onePort.definition()->reflection(1.5e9, 50).real(), 0.15, 1e-15);
    // Lists of different length and falling frequencies are refused without touching the three
    // points held. Refusals do not signal either, so the final count of 2 comes from the accepted
    // setData and from clear.
    EXPECT_FALSE(onePort.setData({1e9, 2e9}, {{0.1, 0}}));
    EXPECT_FALSE(onePort.setData({2e9, 1e9}, {{0.1, 0}, {0.2, 0}}));
    EXPECT_EQ(onePort.points(), 3);
    onePort.clear();
    EXPECT_TRUE(onePort.empty());
    EXPECT_EQ(points.count(), 2);

    // Four value lists are passed even without data, one for each S-parameter. Reversing such an
    // empty standard does nothing and does not signal.
    TwoPortDataBasedStandard twoPort(coaxial(), coaxial(), {},
                                     std::vector<std::vector<std::complex<double>>>(4));
    QSignalSpy reversed(&twoPort, &TwoPortDataBasedStandard::reversedChanged);
    twoPort.reverse();
    EXPECT_EQ(reversed.count(), 0);
    const std::vector<std::vector<std::complex<double>>> data{{{1, 0}}, {{2, 0}}, {{3, 0}}, {{4, 0}}};
    EXPECT_FALSE(twoPort.setData({1e9}, {{{1, 0}}, {{2, 0}}}, false));
    ASSERT_TRUE(twoPort.setData({1e9}, data, false));
    // Reversing exchanges the two ports, so the first list now holds the former last one, S22 with
    // value 4. A second call restores the value 1 and the flag.
    twoPort.reverse();
    EXPECT_TRUE(twoPort.reversed());
    EXPECT_EQ(twoPort.data()[0][0], std::complex<double>(4, 0));
    twoPort.reverse();
    EXPECT_EQ(twoPort.data()[0][0], std::complex<double>(1, 0));
    EXPECT_FALSE(twoPort.reversed());
}

TEST(Standards, TouchstoneFilesFillDataBasedStandards)
{
    const QTemporaryDir dir;
    // The file is closed when the lambda returns, so its text is on disk before the helper opens
    // the path.
    const auto write = [&](const char* name, const char* text) {
        QFile file(dir.filePath(name));
        file.open(QIODevice::WriteOnly);
        file.write(text);
        return dir.filePath(name);
    };
    const QString s2p =
        write("a.s2p", "# Hz S RI R 50\n1e9 0.1 0 0.2 0 0.3 0 0.4 0\n2e9 0.5 0 0.6 0 0.7 0 0.8 0\n");
    const QString s1p = write("b.s1p", "# Hz S RI R 50\n1e9 0.1 0.2\n");
    StandardTouchstoneHelper helper;
    OnePortDataBasedStandard onePort(coaxial(), {}, {});
    helper.read(&onePort, s2p);
    ASSERT_EQ(onePort.points(), 2);
    // A one-port standard takes S11 from a two-port file; at the second frequency that is 0.5.
    EXPECT_EQ(onePort.data()[1], std::complex<double>(0.5, 0));
    TwoPortDataBasedStandard twoPort(coaxial(), coaxial(), {},
                                     std::vector<std::vector<std::complex<double>>>(4));
    // A one-port file cannot fill four lists, so the standard stays empty. A missing file, tried
    // last, likewise leaves the two points already read in place.
    helper.read(&twoPort, s1p);
    EXPECT_TRUE(twoPort.empty());
    helper.read(&twoPort, s2p);
    ASSERT_EQ(twoPort.points(), 2);
    EXPECT_EQ(twoPort.data()[1][0], std::complex<double>(0.2, 0)) << "S21 is the second list";
    helper.read(&twoPort, dir.filePath("missing.s2p"));
    EXPECT_EQ(twoPort.points(), 2);
}

TEST(StandardRecords, EveryKindReadsBackAsWritten)
{
    std::vector<std::unique_ptr<IStandard>> standards;
    auto open = std::make_unique<OpenStandard>(coaxial());
    open->connector()->setGender(ConnectorEnums::Gender::Female);
    open->tract()->setOffsetDelay(2.335e-11);
    open->setC0(4.584e-14);
    open->setC3(8.9e-46);
    standards.push_back(std::move(open));
    auto shortStandard = std::make_unique<ShortStandard>(waveguide());
    shortStandard->tract()->setOffsetLoss(1e9);
    shortStandard->setL2(3e-33);
    standards.push_back(std::move(shortStandard));
    standards.push_back(std::make_unique<LoadSlidingStandard>(coaxial()));
    standards.push_back(std::make_unique<LoadMatchedStandard>(waveguide()));
    auto arbitrary = std::make_unique<LoadArbitraryStandard>(coaxial());
    arbitrary->setResistance(75);
    standards.push_back(std::move(arbitrary));
    auto data = std::make_unique<OnePortDataBasedStandard>(
        coaxial(), std::vector<double>{1e9, 2e9}, std::vector<std::complex<double>>{{0.1, 0.2}, {0.3, 0.4}});
    standards.push_back(std::move(data));
    auto thru = std::make_unique<ThruStandard>(coaxial());
    thru->connector2()->setGender(ConnectorEnums::Gender::Female);
    thru->tract()->setOffsetDelay(1e-10);
    standards.push_back(std::move(thru));
    standards.push_back(std::make_unique<TwoPortDataBasedStandard>(
        coaxial(), waveguide(), std::vector<double>{}, std::vector<std::vector<std::complex<double>>>(4)));

    // Comparing the bytes of a second write covers each stored field without naming it. The class
    // name is checked as well, so that a record cannot come back as another kind.
    for (const auto& standard : standards) {
        SCOPED_TRACE(standard->metaObject()->className());
        const QByteArray bytes = bytesOf(standard.get());
        const auto back = readBack(bytes);
        ASSERT_TRUE(back);
        EXPECT_STREQ(back->metaObject()->className(), standard->metaObject()->className());
        EXPECT_EQ(bytesOf(back.get()), bytes);
    }
    // A sliding load is one-port kind 2, a matched load kind 3; the short on a waveguide has a
    // five-field offset.
    const QByteArray sliding = bytesOf(standards[2].get());
    EXPECT_EQ(sliding.mid(sliding.size() - 20, 4), QByteArray::fromHex("00000002"));
    auto* readShort = qobject_cast<ShortStandard*>(readBack(bytesOf(standards[1].get())).release());
    // Takes ownership before the assertion, which leaves the test early on failure.
    std::unique_ptr<ShortStandard> owner(readShort);
    ASSERT_NE(readShort, nullptr);
    EXPECT_NE(qobject_cast<WaveguideTractView*>(readShort->tract()), nullptr);
    EXPECT_EQ(readShort->l2(), 3e-33);
}

TEST(StandardRecords, DamagedRecordsAreRefused)
{
    OpenStandard open(coaxial());
    const QByteArray openBytes = bytesOf(&open);
    ThruStandard thru(coaxial());
    const QByteArray thruBytes = bytesOf(&thru);
    OnePortDataBasedStandard data(coaxial(), {1e9}, {{0.5, 0}});
    const QByteArray dataBytes = bytesOf(&data);

    EXPECT_FALSE(readBack(openBytes.left(openBytes.size() - 8)));
    EXPECT_FALSE(readBack(thruBytes.left(thruBytes.size() - 12))) << "a cut thru is refused, not zero-filled";

    // A frequency count far beyond the stream never allocates for it.
    QByteArray huge = dataBytes;
    // Counted from the end of a record with one point: the frequency count (4 bytes), one
    // frequency (8), the value count (4) and one complex value (16), so the count starts 32 bytes
    // before the end.
    const qsizetype countAt = dataBytes.size() - 4 - 8 - 4 - 16;
    huge.replace(countAt, 4, QByteArray::fromHex("7ffffff0"));
    EXPECT_FALSE(readBack(huge));
    QByteArray negative = dataBytes;
    // As a signed 32-bit number this is -1.
    negative.replace(countAt, 4, QByteArray::fromHex("ffffffff"));
    EXPECT_FALSE(readBack(negative));
    // A value count that does not match the frequencies.
    QByteArray mismatch = dataBytes;
    // The value count becomes 0 while the frequency count stays 1. Cutting off the 16 bytes of the
    // value keeps the record consistent in length, so the mismatch alone must cause the refusal.
    mismatch.replace(dataBytes.size() - 20, 4, QByteArray::fromHex("00000000"));
    EXPECT_FALSE(readBack(mismatch.left(dataBytes.size() - 16)));

    QByteArray wrongVersion = openBytes;
    // Index 3 is the low byte of the first big-endian integer, the version; index 7 below is the
    // low byte of the second.
    wrongVersion[3] = 2;
    EXPECT_FALSE(readBack(wrongVersion));
    QByteArray wrongKind = openBytes;
    wrongKind[7] = 5;
    EXPECT_FALSE(readBack(wrongKind));
}

class StandardViews : public ::testing::Test
{
protected:
    StandardViews()
    {
        // The order matters: a new view takes the first connector that suits it, and the test
        // expects WR137.
        connectors.append(
            std::make_unique<ConnectorWrapper>(ConnectorEnums::ImportType::Predefined, waveguide()));
        connectors.append(
            std::make_unique<ConnectorWrapper>(ConnectorEnums::ImportType::Predefined, coaxial()));
    }
    ConnectorCollection connectors;
};

TEST_F(StandardViews, TypeAndDefinitionChooseTheStandard)
{
    StandardView view("Load", Type::Load, &connectors, nullptr);
    EXPECT_EQ(view.supportedDefinitions(),
              (QList<Definition>{Definition::LoadMatchedModel, Definition::LoadArbitraryModel,
                                 Definition::LoadSlidingModel, Definition::DataBased}));
    ASSERT_NE(qobject_cast<LoadMatchedStandard*>(view.standard()), nullptr);
    EXPECT_EQ(qobject_cast<LoadMatchedStandard*>(view.standard())->connector()->specification()->type(),
              "WR137");
    // Changing the definition puts another standard object into the view, so it is fetched again
    // after each change. Of the two connectors in the collection only one suits the arbitrary
    // load.
    view.setDefinitionType(Definition::LoadArbitraryModel);
    auto* arbitrary = qobject_cast<LoadArbitraryStandard*>(view.standard());
    ASSERT_NE(arbitrary, nullptr);
    EXPECT_EQ(arbitrary->resistance(), 50);
    EXPECT_EQ(view.supportedConnectors()->rowCount(), 1);

    view.setStandardType(Type::Thru);
    view.setDefinitionType(Definition::DataBased);
    auto* data = qobject_cast<TwoPortDataBasedStandard*>(view.standard());
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->connector2()->specification()->type(), data->connector1()->specification()->type());
    // A line does not support the data-based definition set just before, so the view falls back to
    // the line model, and asking for data again changes nothing. The standard behind a line is a
    // ThruStandard.
    view.setStandardType(Type::Line);
    EXPECT_EQ(view.definitionType(), Definition::LineModel);
    view.setDefinitionType(Definition::DataBased);
    EXPECT_EQ(view.definitionType(), Definition::LineModel);
    EXPECT_NE(qobject_cast<ThruStandard*>(view.standard()), nullptr);
}
