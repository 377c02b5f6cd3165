/*
 * Checks small value types that travel between C++ and QML: their named properties, their
 * comparison, and the way through a QVariant. A last test covers the promise type of a policy
 * class, whose future must end when the promise is dropped.
 */
#include <dud/objkit/complex.h>
#include <dud/objkit/progress.h>
#include <dud/objkit/qtpromisepolicy.h>

#include <QMetaProperty>
#include <QVariant>

#include <gtest/gtest.h>

#include <optional>
#include <type_traits>

namespace {

// QML reads the gadgets through their meta-objects.
template <class Gadget>
QVariant readProperty(const Gadget& gadget, const char* name)
{
    const QMetaObject& meta = Gadget::staticMetaObject;
    // A gadget is not a QObject, so the property is read from the bare address of the value.
    return meta.property(meta.indexOfProperty(name)).readOnGadget(&gadget);
}

TEST(ValueTypes, ComplexShowsItsParts)
{
    const dud::objkit::complex value(std::complex<double>(1.5, -2.0));
    EXPECT_DOUBLE_EQ(readProperty(value, "real").toDouble(), 1.5);
    EXPECT_DOUBLE_EQ(readProperty(value, "imag").toDouble(), -2.0);
    EXPECT_EQ(value, dud::objkit::complex(std::complex<double>(1.5, -2.0)));
    EXPECT_NE(value, dud::objkit::complex());
    EXPECT_EQ(QVariant::fromValue(value).value<dud::objkit::complex>(), value);
}

TEST(ValueTypes, ProgressShowsValueAndTotal)
{
    const dud::objkit::Progress progress(3, 8);
    EXPECT_EQ(readProperty(progress, "value").toInt(), 3);
    EXPECT_EQ(readProperty(progress, "to").toInt(), 8);
    EXPECT_EQ(progress, dud::objkit::Progress(3, 8));
    EXPECT_NE(progress, dud::objkit::Progress(3, 0));
    EXPECT_EQ(dud::objkit::Progress().to(), 0);
}

TEST(ValueTypes, PromisePolicyEndsDroppedJobsCanceled)
{
    using Policy = dud::objkit::QtPromisePolicy;
    static_assert(std::is_same_v<Policy::future<int>, QFuture<int>>);
    // Held in an optional so that the promise can be destroyed early while its future lives on.
    std::optional<Policy::promise<int>> promise(std::in_place);
    Policy::future<int> future = promise->future();
    promise->start();
    // A started QPromise destroyed before finish() cancels and finishes its future, so a waiting
    // caller is released.
    promise.reset();
    EXPECT_TRUE(future.isFinished());
    EXPECT_TRUE(future.isCanceled());
}

} // namespace
