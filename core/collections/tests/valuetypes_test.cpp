// Value types shared across the core: copy, move, assignment and equality.
#include <dud/core/collections/constrainedvalue.h>
#include <dud/core/collections/tracetype.h>

#include <QHash>
#include <QVariant>

#include <gtest/gtest.h>

#include <unordered_set>

using namespace dud::core;
using dud::units::UnitType;

// Follows the allowed values and the current value through every kind of copy and move, reusing
// the moved-from objects on purpose.
TEST(ConstrainedValue, CopyMoveAndAssignment)
{
    const ConstrainedUnit meters({UnitType::Meter, UnitType::Feet, UnitType::Inch}, UnitType::Feet);

    ConstrainedUnit copy(meters);
    EXPECT_EQ(copy.domain, meters.domain);
    EXPECT_EQ(copy.currentValue, UnitType::Feet);

    // The moved-from object has a defined state here: its domain is empty, while its current value
    // stays Feet, which is then outside the domain.
    ConstrainedUnit moved(std::move(copy));
    EXPECT_EQ(moved.domain.size(), 3u);
    EXPECT_TRUE(copy.domain.empty()) << "the source keeps an empty set";
    EXPECT_EQ(copy.currentValue, UnitType::Feet) << "and its current value";
    copy.domain.insert(UnitType::Kelvin); // still usable
    EXPECT_EQ(copy.domain.size(), 1u);

    ConstrainedUnit target({UnitType::Celsius}, UnitType::Celsius);
    // The three incoming units replace Celsius and are not merged with it, so the size is 3 and
    // not 4.
    target = std::move(moved);
    EXPECT_EQ(target.domain.size(), 3u);
    EXPECT_TRUE(moved.domain.empty());
    EXPECT_EQ(target.currentValue, UnitType::Feet);

    target = copy;
    EXPECT_EQ(target.domain, copy.domain);
    // Must not empty the domain before copying from it, since source and target are the same
    // object.
    target = target;
    EXPECT_EQ(target.domain.size(), 1u) << "self-assignment leaves it unchanged";

    // The target now has copy's domain, which is Kelvin alone, so Meter is refused although the
    // earlier domain allowed it.
    EXPECT_FALSE(target.set(UnitType::Meter));
    EXPECT_TRUE(target.set(UnitType::Kelvin));
    EXPECT_EQ(target.currentValue, UnitType::Kelvin);
}

// A type built from text must equal the constant with the same text, have the same hash and
// survive storage in containers and variants.
TEST(TraceType, IdentityEqualityAndHash)
{
    const TraceType s("S");
    EXPECT_EQ(s, constants::scatteringTrace());
    EXPECT_EQ(s.traceName(), QStringLiteral("S"));
    EXPECT_FALSE(s == constants::powerTrace());
    // Equal types must hash alike, or hashed containers would miss them.
    EXPECT_EQ(qHash(s), qHash(constants::scatteringTrace()));
    EXPECT_FALSE(TraceType().isValid());

    TraceType moved(TraceType("Ed/Er"));
    EXPECT_EQ(moved, constants::edErDivisionTrace());
    // The repeated "Ed" is dropped, which needs both the std::hash specialization and the equality
    // operator.
    std::unordered_set<TraceType> set{constants::edTrace(), constants::edTrace(), constants::esTrace()};
    EXPECT_EQ(set.size(), 2u);

    const QVariant variant = QVariant::fromValue(constants::memoryTrace());
    EXPECT_EQ(variant.value<TraceType>(), constants::memoryTrace());

    // The two lists are matched by position, so a new constant must be added at the same place in
    // both. The loop runs over the texts, so the types must not be fewer.
    const QStringList texts = {"S", "P", "T", "R", "Ed", "Es", "Er", "Ex", "Et", "El", "Ed/Er", "StaticTrace", "MemoryTrace"};
    const TraceType types[] = {constants::scatteringTrace(), constants::powerTrace(), constants::testReceiverTrace(),
                               constants::referenceReceiverTrace(), constants::edTrace(), constants::esTrace(),
                               constants::erTrace(), constants::exTrace(), constants::etTrace(), constants::elTrace(),
                               constants::edErDivisionTrace(), constants::staticTrace(), constants::memoryTrace()};
    for (int i = 0; i < texts.size(); ++i)
        EXPECT_EQ(types[i].traceName(), texts[i]);
}
