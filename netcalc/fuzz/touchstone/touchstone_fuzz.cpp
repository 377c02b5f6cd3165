// libFuzzer target of the Touchstone parser core. The first byte picks the port count the
// file name would state and the requested format (and the buffer and pieces of the reading in
// pieces); the rest is the file content. Besides surviving, a parse that succeeds must give a
// consistent network, reading in pieces must give the same outcome, and a lone number token
// must read as std::from_chars reads it.
#include "piecesource.h"
#include "touchstoneparser.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

using namespace dud::touchstone::parser;
using dud::touchstone::testsupport::PieceSource;

namespace {

bool sameNetwork(const VectorSink& a, const ParsedFile& aParsed, const VectorSink& b,
                 const ParsedFile& bParsed)
{
    return aParsed.points == bParsed.points && a.frequencies == b.frequencies &&
           a.values.size() == b.values.size() &&
           std::memcmp(a.values.data(), b.values.data(), b.values.size() * sizeof(b.values[0])) == 0 &&
           aParsed.noise.size() == bParsed.noise.size();
}

} // namespace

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
    const auto error = parse(content, portCount, sink, result);

    // Read piece by piece through a small buffer, the same outcome to the bit.
    PieceSource source(content, 1 + data[0] % 29);
    std::vector<char> buffer(data[0] % 97);
    VectorSink streamedSink;
    ParsedFile streamed;
    if (parse(source, content.size(), buffer, portCount, streamedSink, streamed) != error)
        std::abort();
    if (!error && !sameNetwork(streamedSink, streamed, sink, result))
        std::abort();

    // With random access and helper threads on the later parts of every network (every other
    // input: a thread costs more than most inputs take).
    if (data[0] & 0x80) {
        PieceSource randomAccess(content, 1 + data[0] % 31, true);
        VectorSink splitSink;
        ParsedFile split;
        if (parse(randomAccess, content.size(), buffer, portCount, splitSink, split, 0) != error)
            std::abort();
        if (!error && !sameNetwork(splitSink, split, sink, result))
            std::abort();
    }

    // A single number token reads as std::from_chars reads it.
    if (content.size() <= 48 && content.find_first_of(" \t\r\n\v\f") == std::string_view::npos) {
        double fast = 0;
        double standard = 0;
        const auto [ptr, ec] = std::from_chars(content.data(), content.data() + content.size(), standard);
        if (parseNumber(content, fast) && ec == std::errc() && ptr == content.data() + content.size() &&
            std::memcmp(&fast, &standard, sizeof fast) != 0)
            std::abort();
    }

    if (error)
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
