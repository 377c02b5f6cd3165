/*
 * Keeps one marker format object and rebuilds it only when something it was built from has
 * changed. The setters just compare and mark the cache dirty; format() does the building, so
 * several setter calls in a row cost a single build. The pointer it returns stays good until a
 * later format() call rebuilds.
 */
#include <dud/core/markers/markerformat.h>
#include <dud/core/markers/markerformatcache.h>

#include <utility>

namespace dud::core {

MarkerFormatCache::MarkerFormatCache() = default;
MarkerFormatCache::~MarkerFormatCache() = default;

namespace {
// Pointers are compared by address, so a change inside the object pointed to does not cause a
// rebuild.
template <class T> void store(T& field, const T& value, bool& dirty)
{
    if (field == value)
        return;
    field = value;
    dirty = true;
}
} // namespace

void MarkerFormatCache::setFrequencies(const vna::IFrequencyPoints* frequencies)
{
    store(m_frequencies, frequencies, m_dirty);
}

void MarkerFormatCache::setImpedances(const TraceImpedances* impedances)
{
    store(m_impedances, impedances, m_dirty);
}

void MarkerFormatCache::setDataOutput(const IDataOutput* dataOutput)
{
    store(m_dataOutput, dataOutput, m_dirty);
}

void MarkerFormatCache::setTraceFormat(trace::MarkerFormat kind)
{
    setTraceFormat(static_cast<int>(kind));
}

void MarkerFormatCache::setTraceFormat(int kind)
{
    store(m_formatKind, kind, m_dirty);
}

const IMarkerFormat* MarkerFormatCache::format()
{
    if (m_dirty) {
        // Cleared even if build() yields null, so a null result is cached as well and is retried
        // only after a setter has changed something.
        m_dirty = false;
        std::unique_ptr<IMarkerFormat> previous = std::exchange(m_format, build());
        // previous dies here, after the new one is in place.
    }
    return m_format.get();
}

std::unique_ptr<IMarkerFormat> MarkerFormatCache::build() const
{
    if (m_formatKind == NoFormat || !m_dataOutput)
        return nullptr;
    using trace::MarkerFormat;
    switch (static_cast<MarkerFormat>(m_formatKind)) {
    case MarkerFormat::RealImag:
        return std::make_unique<RealImagMarkerFormat>(m_dataOutput);
    case MarkerFormat::Real:
        return std::make_unique<RealMarkerFormat>(m_dataOutput);
    case MarkerFormat::PhaseLogAmpl:
        return std::make_unique<PhaseLogAmplFormat>(m_dataOutput);
    case MarkerFormat::PhaseLinAmpl:
        return std::make_unique<PhaseLinAmplFormat>(m_dataOutput);
    case MarkerFormat::Rjx:
        // This format reads both for every value, so it is not built until both are set.
        if (!m_frequencies || !m_impedances)
            return nullptr;
        return std::make_unique<RjxMarkerFormat>(m_dataOutput, m_frequencies, m_impedances);
    case MarkerFormat::Gjb:
        if (!m_frequencies || !m_impedances)
            return nullptr;
        return std::make_unique<GjbMarkerFormat>(m_dataOutput, m_frequencies, m_impedances);
    }
    // Reached by a number that matches no case, since setTraceFormat(int) accepts any value.
    return nullptr;
}

} // namespace dud::core
