// The marker value format of a trace view, rebuilt lazily when one of its inputs changed.
#pragma once

#include <dud/core/collections/traceformat.h>

#include <memory>

namespace dud::vna {
class IFrequencyPoints;
}

namespace dud::core {

class IDataOutput;
class IMarkerFormat;
class TraceImpedances;

class MarkerFormatCache
{
public:
    // No kind chosen yet.
    static constexpr int NoFormat = -1;

    MarkerFormatCache();
    ~MarkerFormatCache();
    MarkerFormatCache(const MarkerFormatCache&) = delete;
    MarkerFormatCache& operator=(const MarkerFormatCache&) = delete;

    void setFrequencies(const vna::IFrequencyPoints* frequencies);
    void setImpedances(const TraceImpedances* impedances);
    void setDataOutput(const IDataOutput* dataOutput);
    void setTraceFormat(trace::MarkerFormat kind);
    void setTraceFormat(int kind);

    // The current format (null when none can be built); rebuilt only after a change.
    const IMarkerFormat* format();

private:
    std::unique_ptr<IMarkerFormat> build() const;

    const vna::IFrequencyPoints* m_frequencies = nullptr;
    const TraceImpedances* m_impedances = nullptr;
    const IDataOutput* m_dataOutput = nullptr;
    int m_formatKind = NoFormat;
    bool m_dirty = false;
    std::unique_ptr<IMarkerFormat> m_format;
};

} // namespace dud::core
