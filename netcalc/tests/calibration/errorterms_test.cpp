// Scan ports and error terms: storage, presence tests and the term lookup by kind.

#include <gtest/gtest.h>

#include <QHash>
#include <QMetaProperty>
#include <QString>

#include <netcalc/calibration/errorterms.h>
#include <netcalc/calibration/scanports.h>

namespace {

using dud::vna::ErrorTerms;
using dud::vna::ScanPorts;
using List = ErrorTerms::TermList;

// Checks the port pair used as a key for error terms and the container that stores those terms per
// port or per pair of ports. A ScanPorts value names a test port and an active port, in that
// order, and must compare, hash and print by both. ErrorTerms is filled through setters, asked
// through the has functions whether a term is there, and read by a named getter or by kind through
// term. Reading follows a presence check, since a term that was not set has no values to give.
TEST(ScanPorts, DefaultEqualityHashAndDebugText)
{
    const ScanPorts zero;
    EXPECT_EQ(zero.testPort, 0);
    EXPECT_EQ(zero.activePort, 0);
    ScanPorts a;
    a.set(1, 0);
    EXPECT_EQ(a.testPort, 1);
    EXPECT_EQ(a.activePort, 0);
    const ScanPorts b{0, 1};
    EXPECT_FALSE(a == b);
    EXPECT_TRUE(a == (ScanPorts{1, 0}));
    EXPECT_EQ(qHash(a), qHash(ScanPorts{1, 0}));
    EXPECT_EQ(std::hash<ScanPorts>{}(a), std::size_t(qHash(a)));
    EXPECT_EQ(qHash(a), uint(qHashMulti(0, 1, 0)));

    QHash<ScanPorts, int> table;
    table.insert(a, 1);
    table.insert(b, 2);
    EXPECT_EQ(table.size(), 2);

    QString text;
    QDebug(&text).nospace() << a;
    EXPECT_EQ(text, "ScanPorts(t:1, a:0)");
}

TEST(ScanPorts, GadgetProperties)
{
    ScanPorts ports;
    const QMetaObject& meta = ScanPorts::staticMetaObject;
    const QMetaProperty test = meta.property(meta.indexOfProperty("testPort"));
    const QMetaProperty active = meta.property(meta.indexOfProperty("activePort"));
    // A misspelt or missing property gives index -1 and an invalid QMetaProperty, so this stops
    // the test before anything is written.
    ASSERT_TRUE(test.isValid() && active.isValid());
    test.writeOnGadget(&ports, 3);
    active.writeOnGadget(&ports, 2);
    EXPECT_EQ(ports.testPort, 3);
    EXPECT_EQ(active.readOnGadget(&ports).toInt(), 2);
    // The registered name carries the full namespace.
    EXPECT_EQ(QMetaType::fromType<ScanPorts>().name(), QByteArray("dud::vna::ScanPorts"));
}

TEST(ErrorTerms, ConstructionFromPortList)
{
    const int ports[] = {0, 2};
    ErrorTerms terms(ports, 201);
    // The count is the highest listed port plus one, so ports 0 and 2 give 3. Port 1 is therefore
    // in range but starts without terms.
    EXPECT_EQ(terms.portCount(), 3);
    EXPECT_EQ(terms.length(), 201);
    EXPECT_FALSE(terms.hasEdTerm(1));
    // A list of one value is accepted although the declared length is 201; the setter does not
    // enforce the length.
    terms.setEdTerm(1, List{1.0});
    EXPECT_TRUE(terms.hasEdTerm(1));
}

TEST(ErrorTerms, PresenceTestsAndDiagonal)
{
    ErrorTerms terms(3, 2);
    terms.setEtTerm(1, 1, List{1.0, 2.0});
    // Tracking from a port to itself is not a transmission, so it counts as absent even after
    // being set.
    EXPECT_FALSE(terms.hasEtTerm(1, 1));
    terms.setExTerm(2, 0, List{3.0, 4.0});
    EXPECT_TRUE(terms.hasExTerm(2, 0));
    EXPECT_FALSE(terms.hasExTerm(0, 2));
    // Indices below zero or at the port count answer false and do not reach the storage.
    EXPECT_FALSE(terms.hasExTerm(-1, 0));
    EXPECT_FALSE(terms.hasExTerm(0, terms.portCount()));
    EXPECT_FALSE(terms.hasEdTerm(-1));
    EXPECT_FALSE(terms.hasEdTerm(3));
}

TEST(ErrorTerms, HasTermAndTermByKind)
{
    ErrorTerms terms(3, 1);
    terms.setEdTerm(0, List{1.0});
    terms.setEsTerm(0, List{2.0});
    terms.setErTerm(0, List{3.0});
    terms.setExTerm(2, 0, List{4.0});
    terms.setEtTerm(2, 0, List{5.0});
    terms.setElTerm(2, 0, List{6.0});

    // One lookup and its expected outcome; the value is ignored when present is false.
    struct Row
    {
        ErrorTerms::TermType type;
        ScanPorts ports;
        bool present;
        double value;
    };
    // The absent rows cover a port without terms, a diagonal pair, the reversed direction of a
    // stored pair and a kind outside the enumeration.
    const Row rows[] = {
        {ErrorTerms::Ed, {0, 0}, true, 1.0},  {ErrorTerms::Es, {0, 0}, true, 2.0},
        {ErrorTerms::Er, {0, 0}, true, 3.0},  {ErrorTerms::Ex, {2, 0}, true, 4.0},
        {ErrorTerms::Et, {2, 0}, true, 5.0},  {ErrorTerms::El, {2, 0}, true, 6.0},
        {ErrorTerms::Ed, {1, 0}, false, 0.0}, {ErrorTerms::Et, {1, 1}, false, 0.0},
        {ErrorTerms::Et, {0, 2}, false, 0.0}, {ErrorTerms::TermType(9), {0, 0}, false, 0.0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message()
                     << row.type << " t" << row.ports.testPort << " a" << row.ports.activePort);
        EXPECT_EQ(terms.hasTerm(row.type, row.ports), row.present);
        // The value is read only for terms that exist, since front() needs a non-empty list.
        if (row.present) {
            EXPECT_EQ(terms.term(row.type, row.ports).front(), std::complex<double>(row.value));
        }
    }
    // An unknown kind reads the directivity of the active port.
    EXPECT_EQ(terms.term(ErrorTerms::TermType(9), {1, 0}).front(), std::complex<double>(1.0));
}

TEST(ErrorTerms, TakeLeavesTheTermAbsent)
{
    ErrorTerms terms(2, 2);
    terms.setEsTerm(0, List{1.0, 2.0});
    terms.setElTerm(1, 0, List{3.0, 4.0});
    // Taking hands the list to the caller and leaves the slot empty, so a second read has to be
    // preceded by a new set.
    const List es = terms.takeEsTerm(0);
    EXPECT_FALSE(terms.hasEsTerm(0));
    EXPECT_EQ(es, (List{1.0, 2.0}));
    const List el = terms.takeElTerm(1, 0);
    EXPECT_FALSE(terms.hasElTerm(1, 0));
    EXPECT_EQ(el.size(), 2);
}

TEST(ErrorTerms, CopiesAreIndependent)
{
    ErrorTerms terms(2, 1);
    terms.setEdTerm(0, List{1.0});
    ErrorTerms copy = terms;
    // Both an overwritten term and a newly added one must stay out of the source object.
    copy.setEdTerm(0, List{2.0});
    copy.setEtTerm(1, 0, List{3.0});
    EXPECT_EQ(terms.ed(0).front(), std::complex<double>(1.0));
    EXPECT_FALSE(terms.hasEtTerm(1, 0));
    ErrorTerms moved = std::move(copy);
    EXPECT_EQ(moved.ed(0).front(), std::complex<double>(2.0));
}

} // namespace
