/*
 * Exercises the error-term correctors in three stages: adapting their terms to new frequency
 * points, picking the terms that a corrector type needs through CorrectorFactory, and storing them
 * through CorrectorIO. Most term tables come from fullTerms, whose values differ between ports and
 * between pairs within one kind of term, so a mixed-up index shows as a wrong number. A corrector
 * takes over its points and terms; adapt() then changes what adaptedTerms() returns and leaves
 * originalTerms() alone. The storage tests write to memory or to a temporary file and read back,
 * and the refusal cases assemble their bytes by hand in the order the reader expects.
 */
#include <dud/core/calibration/correctorfactory.h>
#include <dud/core/calibration/correctorio.h>
#include <dud/core/calibration/correctors.h>
#include <dud/core/stimulus/frequencypoints.h>

#include <QBuffer>
#include <QDataStream>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <message_log.h>

namespace {

using namespace dud;
using namespace dud::core;
using Complex = std::complex<double>;
using List = vna::ErrorTerms::TermList;
using vna::CorrectorType;

// Points at the given frequencies (one single-point segment each).
std::unique_ptr<StimulusFrequencyPoints> pointsAt(const std::vector<double>& frequencies)
{
    std::vector<vna::FrequencySegment> segments;
    // The order is taken as given, neither sorted nor checked, so callers list the frequencies in
    // ascending order.
    for (double f : frequencies)
        segments.push_back({f, f, 1});
    return std::make_unique<SegmentFrequencyPoints>(std::move(segments),
                                                    static_cast<int>(frequencies.size()));
}

// The real part climbs by 1 per point and the imaginary part falls by 2, so swapped points or
// swapped parts show as a wrong value. ramp(3, 0.1) gives (0.1, -0.1), (1.1, -2.1), (2.1, -4.1).
List ramp(int n, double offset)
{
    // Sized up front because the loop assigns by index.
    List values(n);
    for (int i = 0; i < n; ++i)
        values[i] = Complex(offset + i, -offset - 2.0 * i);
    return values;
}

// Every term of every port and pair over `ports` ports, with distinct values.
vna::ErrorTerms fullTerms(int ports, int n)
{
    vna::ErrorTerms terms(ports, n);
    for (int p = 0; p < ports; ++p) {
        terms.setEdTerm(p, ramp(n, 0.01 * p));
        terms.setEsTerm(p, ramp(n, 0.02 * p + 0.1));
        terms.setErTerm(p, ramp(n, 1.0 + p));
        for (int q = 0; q < ports; ++q) {
            // A pair term links two different ports, so the diagonal stays without ex, et and el.
            if (p == q)
                continue;
            // The factor p + 10 * q tells the two directions of a pair apart: (1, 0) gives 1 and
            // (0, 1) gives 10, so a transposed index cannot match by accident.
            terms.setExTerm(p, q, ramp(n, 0.001 * (p + 10 * q)));
            terms.setEtTerm(p, q, ramp(n, 0.5 + p + 10 * q));
            terms.setElTerm(p, q, ramp(n, 0.03 * (p + 10 * q)));
        }
    }
    return terms;
}

TEST(Correctors, InterpolationRecordsHoldTheEndsAndNeverExtrapolate)
{
    const auto original = pointsAt({1e9, 2e9, 3e9});
    const auto target = pointsAt({0.5e9, 1e9, 1.5e9, 3e9, 3.5e9});
    const auto records = CorrectorBase::interpolationRecords(*original, *target);
    const std::vector<FrequencyMapEntry> expected{{0, 0, 0}, {0, 0, 0}, {0.5, 0, 1}, {1, 1, 2}, {0, 2, 2}};
    EXPECT_EQ(records, expected);

    // One original point serves every new point.
    const auto single = pointsAt({2e9});
    for (const auto& r : CorrectorBase::interpolationRecords(*single, *target))
        EXPECT_EQ(r, (FrequencyMapEntry{0, 0, 0}));
}

TEST(Correctors, AdaptInterpolatesPresentTermsOnlyAndEqualPointsRestoreTheOriginal)
{
    vna::ErrorTerms terms(1, 3);
    // The slope changes at the middle point, so interpolating in the wrong interval gives a
    // different value.
    terms.setEdTerm(0, List{Complex(0, 0), Complex(2, 2), Complex(4, 0)});
    terms.setErTerm(0, List(3, Complex(1, 0)));
    terms.setEsTerm(0, List(3, Complex(0.1, 0)));
    // The terms are moved into the corrector, so from here on they are read through
    // originalTerms(). The last argument lists the ports the corrector covers.
    FullNPortCorrector corrector(pointsAt({1e9, 2e9, 3e9}), std::move(terms), {0});
    EXPECT_FALSE(corrector.isInterpolated());

    corrector.adapt(*pointsAt({1.5e9, 2.5e9, 2.75e9, 4e9}));
    EXPECT_TRUE(corrector.isInterpolated());
    const auto& adapted = corrector.adaptedTerms();
    EXPECT_EQ(adapted.length(), 4);
    // 2.75e9 lies three quarters of the way from (2, 2) to (4, 0): 2 + 0.75 * 2 = 3.5 and 2 - 0.75
    // * 2 = 0.5. 4e9 is above the last point and holds its value, (4, 0).
    EXPECT_EQ(adapted.ed(0), (List{Complex(1, 1), Complex(3, 1), Complex(3.5, 0.5), Complex(4, 0)}));
    EXPECT_EQ(adapted.er(0).size(), 4);
    // A term that was never set stays absent after adapting; it does not turn into a list of
    // zeros.
    EXPECT_FALSE(adapted.hasExTerm(0, 0));
    EXPECT_EQ(corrector.originalTerms().ed(0).size(), 3);

    // A clone uses its original terms until it is adapted.
    const auto clone = corrector.clone();
    // Compared by address: without an adaptation adaptedTerms() returns the original table itself,
    // not an equal copy. The source is still adapted at this moment, so this also shows that
    // cloning does not carry the adaptation over.
    EXPECT_EQ(&clone->adaptedTerms(), &clone->originalTerms());

    // After this call adaptedTerms() refers to the original table again, so the reference
    // `adapted` taken above must not be used as the current state.
    corrector.adapt(*pointsAt({1e9, 2e9, 3e9}));
    EXPECT_FALSE(corrector.isInterpolated());
    EXPECT_EQ(&corrector.adaptedTerms(), &corrector.originalTerms());
}

// How an adapted corrector reaches the new points, as power and receiver corrections tell it: 0 every point
// a calibrated one (a subset of them included), 2 some between calibrated points, 4 some below the first,
// 8 some above the last. Equal points, or adapting back to them, clear it.
TEST(Correctors, RangeStatusTellsInterpolatedAndBeyondTheCalibratedPoints)
{
    // The status is a set of bits. The points 0.5, 2.5 and 6 GHz lie below, between and above,
    // which gives 2 | 4 | 8 = 14. In the last row 2e9 is off by 0.0002 Hz, which still counts as
    // the calibrated point.
    const struct
    {
        const char* name;
        std::vector<double> points;
        int status;
    } cases[] = {
        {"the calibrated points", {1e9, 2e9, 3e9, 4e9, 5e9}, 0},
        {"a subset of them", {1e9, 3e9, 5e9}, 0},
        {"one of them", {2e9}, 0},
        {"between them", {1e9, 1.5e9, 5e9}, 2},
        {"below the first", {0.5e9, 1e9, 2e9}, 4},
        {"above the last", {4e9, 5e9, 5.5e9}, 8},
        {"below, between and above", {0.5e9, 2.5e9, 6e9}, 2 | 4 | 8},
        {"a point off by rounding only", {1e9, 2e9 * (1 + 1e-13), 5e9}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each row because the corrector takes the table by move.
        vna::ErrorTerms terms(1, 5);
        terms.setEdTerm(0, ramp(5, 0.1));
        terms.setErTerm(0, List(5, Complex(1, 0)));
        terms.setEsTerm(0, ramp(5, 0.2));
        FullNPortCorrector corrector(pointsAt({1e9, 2e9, 3e9, 4e9, 5e9}), std::move(terms), {0});
        EXPECT_EQ(corrector.rangeStatus(), 0);
        corrector.adapt(*pointsAt(c.points));
        EXPECT_EQ(corrector.rangeStatus(), c.status);
        // Going back to the calibrated points has to replace the old status; bits that only
        // accumulated would leave it non-zero here.
        corrector.adapt(*pointsAt({1e9, 2e9, 3e9, 4e9, 5e9}));
        EXPECT_EQ(corrector.rangeStatus(), 0);
    }
    // Linear sweeps as a channel makes them: 81 points from 1 to 9 GHz, then 51, 201, 41 and a wider span.
    const LinearPoints calibrated(1e9, 9e9, 81);
    // The calibrated step is 8 GHz / 80 = 0.1 GHz. With 51 points the step is 0.16 GHz, so the
    // second point, 1.16 GHz, falls between 1.1 and 1.2.
    EXPECT_EQ(CorrectorBase::rangeStatusOf(calibrated, LinearPoints(1e9, 9e9, 51)), 2);
    EXPECT_EQ(CorrectorBase::rangeStatusOf(calibrated, LinearPoints(1e9, 9e9, 201)), 2);
    // 41 points step by 0.2 GHz and hit every second calibrated point, so nothing needs
    // interpolation.
    EXPECT_EQ(CorrectorBase::rangeStatusOf(calibrated, LinearPoints(1e9, 9e9, 41)), 0);
    EXPECT_EQ(CorrectorBase::rangeStatusOf(calibrated, LinearPoints(1e9, 9e9, 81)), 0);
    // 8.5 GHz / 85 keeps the 0.1 GHz step, so the points inside the span fall on calibrated ones
    // and just the bit for the lower side is set. The next line does the same at the upper side.
    EXPECT_EQ(CorrectorBase::rangeStatusOf(calibrated, LinearPoints(0.5e9, 9e9, 86)), 4);
    EXPECT_EQ(CorrectorBase::rangeStatusOf(calibrated, LinearPoints(1e9, 9.5e9, 86)), 8);
}

TEST(Correctors, PortsReadinessAndCorrectedPairs)
{
    // The frequency points are null throughout this test: type, readiness and corrected pairs are
    // answered without them.
    const FullNPortCorrector twoPort(nullptr, fullTerms(3, 2), {2, 0});
    // The type follows the number of listed ports, not the size of the term table: two ports of a
    // three-port table give FullTwoPort, while all three give FullNPort at the end of this test.
    EXPECT_EQ(twoPort.type(), CorrectorType::FullTwoPort);
    // Sources are swept in ascending order: whatever the list's order, the terms apply once the
    // highest port's column is measured, never before another column of the list.
    const struct
    {
        std::vector<int> ports;
        // The one port that must report ready, which is the highest of the list: {0, 2, 1} gives 2
        // although 1 stands last.
        int ready;
    } orders[] = {{{0, 1}, 1}, {{1, 0}, 1}, {{2, 0}, 2}, {{0, 2, 1}, 2}, {{2, 0, 1}, 2}, {{1, 3, 0, 2}, 3},
                  {{3, 2, 1, 0}, 3}, {{1}, 1}};
    for (const auto& order : orders) {
        const FullNPortCorrector corrector(nullptr, fullTerms(4, 2), order.ports);
        // Ports outside the list are asked too, such as 2 and 3 for {0, 1}, and must answer false.
        for (int port = 0; port < 4; ++port)
            EXPECT_EQ(corrector.readyForCorrection(port), port == order.ready)
                << order.ports.front() << " " << order.ports.size() << " " << port;
    }
    // The second number of a pair is the source port. Sources form the outer loop and receivers
    // the inner one, both in the list's order {2, 0} and not sorted.
    const std::vector<vna::ScanPorts> pairs{{2, 2}, {0, 2}, {2, 0}, {0, 0}};
    EXPECT_EQ(twoPort.correctedPorts(), pairs);

    // Receiver 1, source 0. The terms apply after the source's column, so port 0 reports ready
    // even though port 1 is higher, and ports() names the source first.
    const TransmissionNormalizationCorrector thru(nullptr, fullTerms(2, 2), 1, 0);
    EXPECT_EQ(thru.correctedPorts(), (std::vector<vna::ScanPorts>{{1, 0}}));
    EXPECT_TRUE(thru.readyForCorrection(0));
    EXPECT_FALSE(thru.readyForCorrection(1));
    EXPECT_EQ(std::vector<int>(thru.ports().begin(), thru.ports().end()), (std::vector<int>{0, 1}));

    // A single source, 1, with receivers 0 and 2. Its own reflection {1, 1} comes first, then the
    // transmissions. Readiness again depends on the source and not on the highest port.
    const EnhancedResponseCorrector enhanced(nullptr, fullTerms(3, 2), 1, {0, 2});
    EXPECT_EQ(enhanced.correctedPorts(), (std::vector<vna::ScanPorts>{{1, 1}, {0, 1}, {2, 1}}));
    EXPECT_TRUE(enhanced.readyForCorrection(1));

    const ReflectionNormalizationCorrector open(calibration::OpenShort, nullptr, fullTerms(1, 2), 0);
    EXPECT_EQ(open.type(), CorrectorType::ResponseOpenShort);
    EXPECT_EQ(FullNPortCorrector(nullptr, fullTerms(3, 2), {0, 1, 2}).type(), CorrectorType::FullNPort);
}

// One row of the factory table. `edit` changes a full set of terms before the corrector is
// created, and `check` looks at the terms the corrector kept.
struct FactoryCase
{
    const char* name;
    CorrectorType type;
    std::vector<int> ports;
    // Setting a term to an empty list is how a row makes it absent.
    std::function<void(vna::ErrorTerms&)> edit;
    // False means createCorrector must return null; `check` is then not called.
    bool accepted;
    std::function<void(const vna::ErrorTerms&)> check;
};

// Some missing terms refuse the corrector and others are tolerated. A missing el of a two-port, er
// of an open or et of an enhanced response gives null, while a missing ed of an open or a missing
// isolation term is accepted. Terms that the type has no use for are dropped even when the input
// has them.
TEST(CorrectorFactory, SelectsTheTermsOfTheType)
{
    // `edit` runs for every row, and calling an empty std::function would throw, so a row without
    // a change needs a real callable.
    const auto nothing = [](vna::ErrorTerms&) {};
    const auto none = [](const vna::ErrorTerms&) {};
    const std::vector<FactoryCase> cases{
        {"two-port without el(1,0)",
         CorrectorType::FullTwoPort,
         {0, 1},
         [](vna::ErrorTerms& t) { t.setElTerm(1, 0, {}); },
         false,
         none},
        {"two-port with one isolation direction",
         CorrectorType::FullTwoPort,
         {0, 1},
         [](vna::ErrorTerms& t) { t.setExTerm(0, 1, {}); },
         true,
         [](const vna::ErrorTerms& t) {
             // The row removed ex(0, 1) alone, yet ex(1, 0) is gone as well: isolation is kept for
             // all pairs of the corrector or for none.
             EXPECT_FALSE(t.hasExTerm(1, 0));
             EXPECT_FALSE(t.hasExTerm(0, 1));
             EXPECT_TRUE(t.hasElTerm(1, 0));
         }},
        {"open without ed",
         CorrectorType::ResponseOpen,
         {1},
         [](vna::ErrorTerms& t) { t.setEdTerm(1, {}); },
         true,
         [](const vna::ErrorTerms& t) {
             EXPECT_TRUE(t.hasErTerm(1));
             EXPECT_FALSE(t.hasEdTerm(1));
             // The input still had es for this port; an open response does not keep it.
             EXPECT_FALSE(t.hasEsTerm(1));
         }},
        {"open without er",
         CorrectorType::ResponseOpen,
         {1},
         [](vna::ErrorTerms& t) { t.setErTerm(1, {}); },
         false,
         none},
        {"enhanced response with one isolation missing",
         CorrectorType::EnhancedResponse,
         {0, 1, 2},
         [](vna::ErrorTerms& t) { t.setExTerm(2, 0, {}); },
         true,
         [](const vna::ErrorTerms& t) {
             // The first port of the list, 0, is the source and the others are receivers, hence
             // et(1, 0) and et(2, 0).
             EXPECT_TRUE(t.hasEtTerm(1, 0));
             EXPECT_TRUE(t.hasEtTerm(2, 0));
             // Losing ex(2, 0) takes ex(1, 0) with it, by the same all-or-none rule as in the
             // two-port row.
             EXPECT_FALSE(t.hasExTerm(1, 0));
             EXPECT_FALSE(t.hasEsTerm(1));
         }},
        {"enhanced response without et(2,0)",
         CorrectorType::EnhancedResponse,
         {0, 1, 2},
         [](vna::ErrorTerms& t) { t.setEtTerm(2, 0, {}); },
         false,
         none},
        {"two-port of a four-port result",
         CorrectorType::FullTwoPort,
         {1, 3},
         nothing,
         true,
         [](const vna::ErrorTerms& t) {
             // Ports keep their numbers: the table still spans four ports, and those outside {1,
             // 3} have no terms. Code that reads the result must index by the physical port and
             // not by the position in the list.
             EXPECT_EQ(t.portCount(), 4);
             EXPECT_TRUE(t.hasEdTerm(3));
             EXPECT_FALSE(t.hasEdTerm(0));
             EXPECT_FALSE(t.hasEtTerm(2, 1));
             EXPECT_TRUE(t.hasExTerm(1, 3));
         }},
        {"thru",
         CorrectorType::ResponseThru,
         {0, 2},
         nothing,
         true,
         [](const vna::ErrorTerms& t) {
             // A thru covers one direction, from source 0 to receiver 2, so the reverse pair and
             // the reflection terms are left out.
             EXPECT_TRUE(t.hasEtTerm(2, 0));
             EXPECT_TRUE(t.hasExTerm(2, 0));
             EXPECT_FALSE(t.hasEtTerm(0, 2));
             EXPECT_FALSE(t.hasEdTerm(0));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        vna::ErrorTerms terms = fullTerms(4, 3);
        c.edit(terms);
        // Three points, to match the three values per term made by fullTerms(4, 3).
        const auto corrector = CorrectorFactory::createCorrector(c.type, pointsAt({1, 2, 3}), terms, c.ports);
        ASSERT_EQ(corrector != nullptr, c.accepted);
        if (!corrector)
            continue;
        EXPECT_EQ(corrector->type(), c.type);
        c.check(corrector->originalTerms());
    }
}

// ---- Corrector files ----

QByteArray toBytes(const ICorrector& corrector, CorrectorIO::TermsType terms,
                   const StimulusFrequencyPoints* points = nullptr)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    CorrectorIO::write(stream, corrector, terms, points);
    return bytes;
}

// The result is null when the reader refuses the bytes.
std::unique_ptr<ICorrector> fromBytes(const QByteArray& bytes)
{
    QDataStream stream(bytes);
    return CorrectorIO::read(stream);
}

// Values are compared exactly, since the stream stores doubles in binary and loses no digits. Just
// the listed ports are compared, because the factory drops the terms of the others.
void expectSameTerms(const vna::ErrorTerms& a, const vna::ErrorTerms& b, std::span<const int> ports)
{
    // A failed ASSERT returns from this helper but not from the calling test, which goes on with
    // its next check.
    ASSERT_EQ(a.length(), b.length());
    for (int p : ports) {
        EXPECT_EQ(a.ed(p), b.ed(p));
        EXPECT_EQ(a.es(p), b.es(p));
        EXPECT_EQ(a.er(p), b.er(p));
        for (int q : ports) {
            if (p == q)
                continue;
            EXPECT_EQ(a.ex(p, q), b.ex(p, q));
            EXPECT_EQ(a.et(p, q), b.et(p, q));
            EXPECT_EQ(a.el(p, q), b.el(p, q));
        }
    }
}

TEST(CorrectorIO, RoundTripKeepsTypePortsPointsTermsAndMetadata)
{
    // The ports are listed as {2, 0} so that a writer or reader that sorted them would fail the
    // test.
    auto corrector = CorrectorFactory::createCorrector(
        CorrectorType::FullTwoPort, std::make_unique<LinearPoints>(1e9, 3e9, 3), fullTerms(3, 3), {2, 0});
    ASSERT_TRUE(corrector);
    // The milliseconds are there to show a loss of precision below one second.
    const QDateTime date = QDateTime::fromString("2026-03-04T05:06:07.089Z", Qt::ISODateWithMs);
    corrector->setCalibrationMeta({"hb6382", "SN-42", date});

    QTemporaryDir dir;
    const QString path = dir.filePath("a.scor");
    ASSERT_TRUE(CorrectorIO::write(path, *corrector, CorrectorIO::TermsType::Original));
    const auto back = CorrectorIO::read(path);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->type(), CorrectorType::FullTwoPort);
    EXPECT_EQ(std::vector<int>(back->ports().begin(), back->ports().end()), (std::vector<int>{2, 0}));
    ASSERT_TRUE(back->originalFrequencies());
    EXPECT_TRUE(back->originalFrequencies()->equal(*corrector->originalFrequencies()));
    expectSameTerms(back->originalTerms(), corrector->originalTerms(), corrector->ports());
    ASSERT_TRUE(back->calibrationMeta());
    EXPECT_EQ(back->calibrationMeta()->model, "hb6382");
    EXPECT_EQ(back->calibrationMeta()->serialNumber, "SN-42");
    EXPECT_EQ(back->calibrationMeta()->date, date);

    // Without metadata the strings read back null.
    auto plain = CorrectorFactory::createCorrector(CorrectorType::ResponseShort, pointsAt({1e9}),
                                                   fullTerms(1, 1), {0});
    const auto plainBack = fromBytes(toBytes(*plain, CorrectorIO::TermsType::Original));
    // calibrationMeta() exists even though the corrector never got any, so its presence does not
    // tell whether metadata was set; the null strings do.
    ASSERT_TRUE(plainBack && plainBack->calibrationMeta());
    EXPECT_TRUE(plainBack->calibrationMeta()->model.isNull());
    EXPECT_TRUE(plainBack->calibrationMeta()->serialNumber.isNull());
}

TEST(CorrectorIO, AdaptedTermsAreWrittenWithThePointsTheyBelongTo)
{
    auto corrector = CorrectorFactory::createCorrector(
        CorrectorType::FullOnePort, std::make_unique<LinearPoints>(1e9, 3e9, 3), fullTerms(1, 3), {0});
    ASSERT_TRUE(corrector);
    // Five points step by 0.5 GHz and the original three by 1 GHz, so the second and fourth hold
    // interpolated terms, and the list length alone tells the two tables apart.
    const LinearPoints adaptedPoints(1e9, 3e9, 5);
    corrector->adapt(adaptedPoints);
    const auto back = fromBytes(toBytes(*corrector, CorrectorIO::TermsType::Adapted, &adaptedPoints));
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->originalFrequencies()->equal(adaptedPoints));
    // What was written as adapted comes back as the original terms of the new corrector, with the
    // adapted points as its original frequencies.
    expectSameTerms(back->originalTerms(), corrector->adaptedTerms(), corrector->ports());

    // Without the points, an adapted corrector is written with its original terms and points.
    const auto original = fromBytes(toBytes(*corrector, CorrectorIO::TermsType::Adapted));
    ASSERT_TRUE(original);
    EXPECT_EQ(original->originalFrequencies()->size(), 3);
    expectSameTerms(original->originalTerms(), corrector->originalTerms(), corrector->ports());
}

TEST(CorrectorIO, PairSectionsFollowTheSourcePortOrder)
{
    // One frequency point, so a present term consists of a flag and a single complex value.
    vna::ErrorTerms terms = fullTerms(2, 1);
    auto corrector =
        CorrectorFactory::createCorrector(CorrectorType::FullTwoPort, pointsAt({1e9}), terms, {0, 1});
    const QByteArray bytes = toBytes(*corrector, CorrectorIO::TermsType::Original);
    // The el section is last: (1, 0) then (0, 1), each a flag and one complex value.
    const QByteArray tail = bytes.right(2 * 17);
    QDataStream stream(tail);
    bool present = false;
    double re = 0, im = 0;
    stream >> present >> re >> im;
    EXPECT_TRUE(present);
    EXPECT_EQ(Complex(re, im), terms.el(1, 0)[0]);
    stream >> present >> re >> im;
    EXPECT_EQ(Complex(re, im), terms.el(0, 1)[0]);
}

// A header as the writer makes it, with the given version, type, ports and frequency record.
QByteArray header(qint32 version, qint32 type, const std::vector<qint32>& ports, qint32 count = -1)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    // The integer widths belong to the format: another type here would shift all fields that
    // follow.
    stream << version << type << QString() << QString("m") << QString("s") << qint64(0);
    // With the default -1 the true number of ports is written. A count of 0 or more is written as
    // given, which lets a case announce more ports than it supplies.
    stream << (count >= 0 ? count : static_cast<qint32>(ports.size()));
    for (qint32 p : ports)
        stream << p;
    return bytes;
}

// Covers 1 to 2 GHz. The point count is not tied to the terms appended later, so a case can
// announce a million points and supply values for two.
QByteArray linearRecord(qint32 points)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream << qint32(0) << points << 1e9 << 2e9;
    return bytes;
}

// Three sections, each a flag followed by its values when present. An absent section is the false
// flag alone, and the section with index 1 is es. Two points give 3 * (1 + 2 * 16) = 99 bytes.
QByteArray onePortTerms(int points, bool withEs = true)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    for (int section = 0; section < 3; ++section) {
        const bool present = section != 1 || withEs;
        stream << present;
        if (present)
            for (int i = 0; i < points; ++i)
                stream << 0.5 << 0.25;
    }
    return bytes;
}

TEST(CorrectorIO, HostileFilesGiveNoCorrectorAndSayWhy)
{
    struct Case
    {
        const char* name;
        QByteArray bytes;
        // The null cases can be read to the end but do not form a corrector, for example one port
        // for a two-port type; the loop then demands an empty log.
        const char* warning; // null: refused without a message
    };
    // Port 999 is accepted while 1000 is refused below, so this sample sits right at the limit.
    const QByteArray valid = header(1, 0, {999}) + linearRecord(2) + onePortTerms(2);
    // Cases that announce more than they hold must end in a refusal and not in partly filled
    // lists. Cutting 5 bytes from the valid sample leaves 3 of the 8 bytes of its last double.
    const std::vector<Case> cases{
        {"version 2", header(2, 0, {0}) + linearRecord(2) + onePortTerms(2),
         "Incorrect corrector file version"},
        {"port 1000", header(1, 0, {1000}) + linearRecord(2) + onePortTerms(2),
         "Error while reading corrector header"},
        {"negative port", header(1, 0, {-1}) + linearRecord(2) + onePortTerms(2),
         "Error while reading corrector header"},
        {"no ports", header(1, 0, {}) + linearRecord(2), "Error while reading corrector header"},
        {"port listed twice", header(1, 1, {0, 0}) + linearRecord(2), "Error while reading corrector header"},
        {"port count beyond the data", header(1, 2, {0, 1, 2}, 0x7fffffff),
         "Error while reading corrector header"},
        {"no frequency points", header(1, 0, {0}) + linearRecord(0) + onePortTerms(0),
         "Error while reading corrector header"},
        {"huge point count", header(1, 0, {0}) + linearRecord(1'000'000) + onePortTerms(2),
         "Error while reading corrector terms"},
        {"cut inside the terms", valid.left(valid.size() - 5), "Error while reading corrector terms"},
        {"missing source match", header(1, 0, {3}) + linearRecord(2) + onePortTerms(2, false), nullptr},
        {"type 8", header(1, 8, {3}) + linearRecord(2) + onePortTerms(2), nullptr},
        {"one port for a two-port type", header(1, 1, {3}) + linearRecord(2) + onePortTerms(2), nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new log for each case, so that messages of an earlier case are not counted.
        test::MessageLog log;
        EXPECT_EQ(fromBytes(c.bytes), nullptr);
        if (c.warning)
            EXPECT_EQ(log.count(QtWarningMsg, c.warning), 1);
        else
            EXPECT_EQ(log.size(), 0);
    }
    const auto accepted = fromBytes(valid);
    ASSERT_TRUE(accepted);
    EXPECT_EQ(accepted->ports()[0], 999);
    // The table is indexed by port number, so the single port 999 needs 999 + 1 = 1000 entries.
    EXPECT_EQ(accepted->originalTerms().portCount(), 1000);
}

} // namespace
