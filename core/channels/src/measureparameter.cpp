/*
 * Gives MeasureParameter a hash, debug printing and meta-type registration, and defines the shared
 * ids of the measure types. Each id lives in a function-local static, so it is built on first call
 * and stays usable while other sources are still initialising their own statics.
 */
#include <dud/core/channels/measureparameter.h>

#include <QDebug>

namespace dud::core {

// The second argument, Qt's seed, is ignored: equal parameters hash alike whatever container asks.
std::uint32_t qHash(const MeasureParameter& parameter, size_t) noexcept
{
    // The hash-combine step applied twice to a zero seed, in 64-bit arithmetic.
    const std::uint64_t a = static_cast<std::uint32_t>(dud::qHash(parameter.measureType()));
    const std::uint64_t b = static_cast<std::uint32_t>(vna::qHash(parameter.ports()));
    // With a zero seed the shift terms and the XOR vanish, so the first step is this sum: a = 1
    // gives 0x9e3779ba. A carry past 32 bits is kept and comes back into the low half through seed
    // >> 2.
    const std::uint64_t seed = a + 0x9e3779b9ULL;
    const std::uint64_t result = (b + 0x9e3779b9ULL + (seed << 6) + (seed >> 2)) ^ seed;
    return static_cast<std::uint32_t>(result);
}

QDebug operator<<(QDebug debug, const MeasureParameter& parameter)
{
    // Restores the caller's spacing on return; otherwise nospace() would stick to the stream.
    const QDebugStateSaver saver(debug);
    debug.nospace() << "MeasureParameter(type:" << parameter.measureType().toString()
                    << ", ports:" << parameter.ports() << ")";
    return debug;
}

namespace constants {

#define DUD_MEASURE_TYPE(function, text)                                                                     \
    const dud::id& function()                                                                                \
    {                                                                                                        \
        static const dud::id value(text);                                                                    \
        return value;                                                                                        \
    }

DUD_MEASURE_TYPE(scattering, "Core.MeasureType.Scattering")
DUD_MEASURE_TYPE(referenceType, "Core.MeasureType.Reference")
DUD_MEASURE_TYPE(testType, "Core.MeasureType.Test")
DUD_MEASURE_TYPE(scatteringRaw, "Core.MeasureType.ScatteringRaw")
DUD_MEASURE_TYPE(referenceRawType, "Core.MeasureType.ReferenceRaw")
DUD_MEASURE_TYPE(testRawType, "Core.MeasureType.TestRaw")
DUD_MEASURE_TYPE(corrEd, "Core.MeasureType.TermsEd")
DUD_MEASURE_TYPE(corrEs, "Core.MeasureType.TermsEs")
DUD_MEASURE_TYPE(corrEr, "Core.MeasureType.TermsEr")
DUD_MEASURE_TYPE(corrEx, "Core.MeasureType.TermsEx")
DUD_MEASURE_TYPE(corrEt, "Core.MeasureType.TermsEt")
DUD_MEASURE_TYPE(corrEl, "Core.MeasureType.TermsEl")
DUD_MEASURE_TYPE(powerType, "Core.MeasureType.Power")
DUD_MEASURE_TYPE(staticData, "Core.MeasureType.StaticData")

#undef DUD_MEASURE_TYPE

const MeasureParameter& staticMeasureParameter()
{
    // The pair {0, 0} is shared with port 0's own parameters, so the type alone tells this one
    // apart.
    static const MeasureParameter value(staticData(), vna::ScanPorts{0, 0});
    return value;
}

} // namespace constants

namespace {
// The int exists only so that its initialiser runs the registration at load time.
const int registeredParameterTypes = [] {
    qRegisterMetaType<MeasureParameter>("dud::core::MeasureParameter");
    qRegisterMetaType<QList<MeasureParameter>>("QList<dud::core::MeasureParameter>");
    return 0;
}();
} // namespace

} // namespace dud::core
