/*
 * Checks the model identifier, a 64-bit FNV-1a hash of a name that can still be turned back into
 * its text. Ordering goes by the hash and not by the alphabet, and a valid model need not have a
 * registry record.
 */
#include <sdk/devicespecregistry.h>
#include <sdk/model.h>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>

namespace {

TEST(Model, HashAndTextRoundTrip)
{
    const sdk::Model m("hb6382");
    EXPECT_TRUE(m.isValid());
    EXPECT_EQ(m.value(), sdk::Model::hash("hb6382"));
    EXPECT_EQ(std::string(m), "hb6382");

    // FNV-1a reference values.
    EXPECT_EQ(sdk::Model::hash("a"), 0xaf63dc4c8601ec8cULL);
    const sdk::Model empty("");
    EXPECT_TRUE(empty.isValid());
    // With no bytes to hash, the result is the FNV-1a start value, so an empty name still differs
    // from a default model.
    EXPECT_EQ(empty.value(), 0xcbf29ce484222325ULL);
    EXPECT_EQ(std::string(empty), "");
}

TEST(Model, DefaultIsInvalidAndSortsFirst)
{
    const sdk::Model none;
    EXPECT_FALSE(none.isValid());
    EXPECT_EQ(std::string(none), "");
    EXPECT_LT(none, sdk::Model("zek29"));
}

TEST(Model, ConcurrentConstructionGivesEqualModels)
{
    sdk::Model a;
    sdk::Model b;
    std::thread t1([&] { a = sdk::Model("model-built-on-two-threads"); });
    std::thread t2([&] { b = sdk::Model("model-built-on-two-threads"); });
    t1.join();
    t2.join();
    // Each thread writes its own object, and both are joined before the comparison.
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::string(a), "model-built-on-two-threads");
}

TEST(Model, UnknownCodeIsValidButNotInRegistry)
{
    const sdk::Model unknown("no-such-model");
    EXPECT_TRUE(unknown.isValid());
    EXPECT_EQ(sdk::deviceSpecRegistry().findByModel(unknown), nullptr);
}

TEST(Model, OrderingFollowsHashValues)
{
    const std::set<sdk::Model> models{"hb6382", "hb3725", "zek29", "acm4815"};
    std::uint64_t previous = 0;
    for (const auto& m : models) {
        EXPECT_GE(m.value(), previous);
        previous = m.value();
    }
}

} // namespace
