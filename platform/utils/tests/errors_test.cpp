/*
 * Checks the typed error wrapper, its chain of causes and the deep-copying holder, using three
 * small enums that reach an error category by different routes. ErrorCode has a make_error_code
 * beside it, TraitCode a specialization of ErrorCategoryOf, and InnerCode neither, so it shows the
 * fallback. The tests then nest one error in another and follow who owns the cause through copy,
 * move and reset.
 */
#include <dud/utils/error.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace sample {

// The numbers must match the cases in Category::message, which sees plain ints. Zero is left out,
// as std::error_code reads it as no error.
enum class ErrorCode { UnknownError = 1, NoDevice = 2, Canceled = 3 };

class Category final : public std::error_category
{
public:
    const char* name() const noexcept override { return "sample"; }
    std::string message(int value) const override
    {
        switch (value) {
        case 1: return dud::utils::unknownErrorMessage();
        case 2: return "No device.";
        case 3: return "Canceled.";
        default: return dud::utils::unrecognizedErrorMessage();
        }
    }
};

const std::error_category& category()
{
    // Categories compare by address, so every code must refer to this one object; a second
    // instance would make equal codes differ.
    static const Category c;
    return c;
}

std::error_code make_error_code(ErrorCode e)
{
    return {static_cast<int>(e), category()};
}

enum class InnerCode { Broken = 2 };
enum class TraitCode { Value = 1 };

} // namespace sample

// Must come before the first use of EnumError with TraitCode, which would otherwise instantiate
// the primary template.
template <>
struct dud::utils::ErrorCategoryOf<sample::TraitCode>
{
    static const std::error_category& get() { return sample::category(); }
};

using Outer = dud::utils::EnumError<sample::ErrorCode>;
using Inner = dud::utils::EnumError<sample::InnerCode>;

TEST(EnumError, CodeAndMessage)
{
    const Outer e(sample::ErrorCode::NoDevice);
    EXPECT_EQ(e.code.value(), 2);
    EXPECT_EQ(&e.code.category(), &sample::category());
    EXPECT_EQ(e.message(), "No device.");
    EXPECT_EQ(e.value(), sample::ErrorCode::NoDevice);
    EXPECT_EQ(e, sample::ErrorCode::NoDevice);
    EXPECT_EQ(e, Outer(sample::ErrorCode::NoDevice));
    EXPECT_FALSE(e == Outer(sample::ErrorCode::Canceled));
    EXPECT_FALSE(e.detail().has_value());

    EXPECT_EQ(Outer(static_cast<sample::ErrorCode>(0)).message(), "Unrecognized error code.");
    EXPECT_EQ(Outer(static_cast<sample::ErrorCode>(99)).message(), "Unrecognized error code.");
    EXPECT_EQ(Outer(sample::ErrorCode::UnknownError).message(), "Unknown error code.");
}

TEST(EnumError, CategoryFromTraitAndFallback)
{
    EXPECT_EQ(&dud::utils::EnumError<sample::TraitCode>(sample::TraitCode::Value).code.category(), &sample::category());
    const Inner inner(sample::InnerCode::Broken);
    // Broken is 2, which sample::category() would call "No device."; the other text shows that the
    // fallback category answered.
    EXPECT_EQ(inner.message(), "Unrecognized error code.");
    EXPECT_EQ(Inner(static_cast<sample::InnerCode>(1)).message(), "Unknown error code.");
}

TEST(EnumError, CopyOwnsItsOwnCause)
{
    auto source = std::make_unique<Outer>(sample::ErrorCode::Canceled, Inner(sample::InnerCode::Broken));
    ASSERT_TRUE(source->detail().has_value());
    const Outer copy = *source;
    const auto* sourceCause = source->cause();
    // Destroying the source first proves the copy needs nothing from it. From here sourceCause
    // serves only as an address to compare.
    source.reset();
    ASSERT_TRUE(copy.detail().has_value());
    EXPECT_NE(copy.cause(), sourceCause);
    const auto& held = copy.detail()->get();
    // The reference cast throws if the copied cause lost its concrete type, so this also guards
    // against slicing.
    EXPECT_EQ(dynamic_cast<const Inner&>(*held), Inner(sample::InnerCode::Broken));
}

TEST(EnumError, MoveTransfersCause)
{
    Outer source(sample::ErrorCode::Canceled, Inner(sample::InnerCode::Broken));
    const Outer moved = std::move(source);
    EXPECT_TRUE(moved.detail().has_value());
    EXPECT_FALSE(source.detail().has_value()); // NOLINT: a moved-from error only reports no cause
    source = Outer(sample::ErrorCode::NoDevice);
    EXPECT_EQ(source.message(), "No device.");
}

TEST(EnumError, ChainOutermostToInnermost)
{
    Inner innermost(sample::InnerCode::Broken);
    Outer middle(sample::ErrorCode::NoDevice, innermost);
    Outer outer(sample::ErrorCode::Canceled, middle);
    const auto chain = dud::utils::errorChain(outer);
    ASSERT_EQ(chain.size(), 3u);
    EXPECT_EQ(chain[0]->message(), "Canceled.");
    EXPECT_EQ(chain[1]->message(), "No device.");
    EXPECT_EQ(chain[2]->message(), "Unrecognized error code.");

    // Dropping the cause cuts the chain from three entries to one, the outer error itself.
    outer.resetDetail();
    EXPECT_FALSE(outer.detail().has_value());
    EXPECT_EQ(dud::utils::errorChain(outer).size(), 1u);
}

TEST(Polymorphic, DeepCopyAndMove)
{
    using Holder = dud::utils::polymorphic<dud::utils::IError>;
    Holder a = Outer(sample::ErrorCode::NoDevice);
    Holder b = a;
    EXPECT_NE(a.get(), b.get());
    EXPECT_EQ(b->message(), "No device.");
    Holder c = std::move(a);
    EXPECT_TRUE(a.isEmpty());
    EXPECT_EQ(c->message(), "No device.");
    // Assigning to the emptied holder must make it usable again.
    a = c;
    EXPECT_EQ(a->message(), "No device.");
}
