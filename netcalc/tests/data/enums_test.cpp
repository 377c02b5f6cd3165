// The file and network enumerations reach QML and the remote-command layer by name.
#include <netcalc/csv/csvenums.h>
#include <netcalc/network/fileconstants.h>
#include <netcalc/network/vnaenums.h>
#include <netcalc/touchstone/touchstoneenums.h>

#include <QMetaEnum>

#include <gtest/gtest.h>

namespace {

// Reads enumerations back through Qt's meta-object system and compares their names and numbers
// with lists written out here. A template checks one enumeration at a time, and a small lookup
// fetches class-info entries from a namespace's static meta-object. The lists must follow
// declaration order, because a key's position in its list is also the number expected for it.
template <typename E>
void expectKeys(const std::vector<const char*>& keys)
{
    const QMetaEnum meta = QMetaEnum::fromType<E>();
    ASSERT_TRUE(meta.isValid());
    EXPECT_TRUE(meta.isScoped());
    // Stops this call on a count mismatch, since the loop would otherwise index past the end of
    // the shorter list; the calling test still goes on to the next enumeration.
    ASSERT_EQ(meta.keyCount(), static_cast<int>(keys.size()));
    for (int i = 0; i < meta.keyCount(); ++i) {
        EXPECT_STREQ(meta.key(i), keys[i]);
        EXPECT_EQ(meta.value(i), i);
    }
}

QString classInfo(const QMetaObject& meta, const char* name)
{
    const int index = meta.indexOfClassInfo(name);
    // A missing entry becomes a null string, which differs from "false", so the caller's
    // comparison fails for it too.
    return index < 0 ? QString() : QString::fromLatin1(meta.classInfo(index).value());
}

TEST(NetcalcEnums, KeysInOrder)
{
    using namespace dud;
    expectKeys<touchstone::Format>({"Real_Imaginary", "Magnitude_Angle", "Decibel_Angle"});
    expectKeys<touchstone::Separator>({"Space", "Tab"});
    expectKeys<touchstone::DataRecallDestination>({"ToActiveTraceMemory", "ToAllTracesMemory", "ToStaticTrace"});
    expectKeys<touchstone::DataValidity>({"PortsMismatch", "AbscissaMismatch", "Invalid", "Valid"});
    expectKeys<touchstone::FileValidity>({"FilePortsMoreThanVna", "Invalid", "Valid"});
    expectKeys<touchstone::DataRecallStrategy>({"SetupAsResponse", "SetupAsChannel"});
    expectKeys<vna::csv::Format>({"Displayed", "RealImag", "DbAngle"});
    expectKeys<vna::csv::DecimalSeparator>({"Local", "Point"});
    expectKeys<vna::csv::Scope>({"ActiveTrace", "AllTraces"});
    expectKeys<files::constants::AbscissasFrequencyUnit>({"Hz", "kHz", "MHz", "GHz"});
    expectKeys<vna::ValueDimension>({"Time", "Distance"});
    expectKeys<vna::ReflectionType>({"RoundTrip", "OneWay"});
    expectKeys<vna::SelectionType>({"Bandpass", "Notch"});
    expectKeys<vna::GatingWindowShape>({"Minimum", "Normal", "Wide", "Maximum"});
    expectKeys<vna::DistributionType>({"Linear", "Logarithmic", "Segment", "Undefined"});
    EXPECT_EQ(static_cast<int>(touchstone::ParameterType::G), 4);
}

TEST(NetcalcEnums, FileNamespacesKeepEnumerationsScopedInQml)
{
    using namespace dud;
    for (const QMetaObject* meta :
         {&touchstone::staticMetaObject, &vna::csv::staticMetaObject, &files::constants::staticMetaObject}) {
        SCOPED_TRACE(meta->className());
        EXPECT_EQ(classInfo(*meta, "RegisterEnumClassesUnscoped"), "false");
    }
    // Qt returns -1 for a name it has not registered. ParameterType is therefore out of reach of
    // expectKeys, and the test above checks G by a cast.
    EXPECT_EQ(touchstone::staticMetaObject.indexOfEnumerator("ParameterType"), -1);
    EXPECT_EQ(files::constants::scaleFactor(files::constants::AbscissasFrequencyUnit::MHz), 1e6);
}

} // namespace
