// libFuzzer target of the Touchstone parser core. The first byte picks the port count the
// file name would state and the requested format; the rest is the file content. Besides
// surviving, a parse that succeeds must give a consistent network.
#include "touchstoneparser.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace dud::touchstone::parser;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const int selector = data[0];
    const int portCount = (selector & 7) == 7 ? -1 : (selector & 7) + 1;
    const auto requested = static_cast<PairFormat>((selector >> 3) % 3);
    const std::string_view content(reinterpret_cast<const char*>(data + 1), size - 1);

    VectorSink sink;
    ParsedFile result;
    if (parse(content, portCount, sink, result))
        return 0;
    const std::size_t n = static_cast<std::size_t>(result.portCount);
    if (result.portCount < 1 || sink.portCount != result.portCount || sink.frequencies.empty() ||
        sink.frequencies.size() != result.points || sink.values.size() != sink.frequencies.size() * n * n)
        std::abort();
    for (std::size_t i = 1; i < sink.frequencies.size(); ++i) {
        if (!(sink.frequencies[i - 1] < sink.frequencies[i]))
            std::abort();
    }
    if (result.references.empty())
        std::abort();
    // Storage is bounded by the content: every stored value came from at least two bytes.
    if (sink.values.size() > content.size())
        std::abort();
    // Converting to the requested format never fails.
    for (const auto& pair : sink.values)
        (void)convertPair(pair, result.format, requested);
    return 0;
}
