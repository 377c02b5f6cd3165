/*
 * Translates between resource strings and ResourceDescriptor values, matches such strings against
 * wildcards and gives error codes a readable text. Parsing cuts the string at each "::", picks the
 * USB or TCPIP form by the first field and then checks the remaining fields one by one. Any field
 * that does not fit ends in InvalidDescriptor, so a returned descriptor has passed all checks of
 * its form. Keywords and patterns are compared without regard to case.
 */
#include <sdk/visa/resourcedescriptor.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <vector>

namespace sdk::visa {

const char* errorText(ErrorCode code)
{
    // There is no default label, so a compiler can warn when a new enumerator has no text; values
    // outside the enumeration reach the return at the end.
    switch (code) {
    case ErrorCode::NotConnected:
        return "The instrument is not connected";
    case ErrorCode::Failed:
        return "The instrument's answer could not be used";
    case ErrorCode::Locked:
        return "The instrument is in use elsewhere";
    case ErrorCode::Timeout:
        return "The instrument did not answer in time";
    case ErrorCode::IoError:
        return "The transfer to the instrument failed";
    case ErrorCode::NotReady:
        return "The instrument is not ready";
    case ErrorCode::InvalidDescriptor:
        return "The resource descriptor is not valid";
    }
    return "Unknown instrument error";
}

namespace {

// The fields are views into text, which must outlive them. The result has at least one element,
// even for empty text, which is why the parser may use fields[0] unchecked. "A::::B" gives an
// empty middle field.
std::vector<std::string_view> splitFields(std::string_view text)
{
    std::vector<std::string_view> fields;
    std::size_t from = 0;
    while (true) {
        const std::size_t at = text.find("::", from);
        fields.push_back(text.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from));
        if (at == std::string_view::npos)
            return fields;
        from = at + 2;
    }
}

bool equalsNoCase(std::string_view a, std::string_view b)
{
    // The sizes are compared first because std::equal reads b as far as a reaches. The casts
    // matter as tolower is undefined for negative char values.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

bool startsWithNoCase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && equalsNoCase(text.substr(0, prefix.size()), prefix);
}

// A board number after the interface name: empty means 0.
std::optional<int> boardOf(std::string_view rest)
{
    if (rest.empty())
        return 0;
    int board = 0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), board);
    // The whole rest must be the number: "USB12" gives board 12, "USB1x" is refused.
    if (error != std::errc{} || end != rest.data() + rest.size() || board < 0)
        return std::nullopt;
    return board;
}

// A 16-bit number, decimal or "0x" hexadecimal.
std::optional<std::uint16_t> idOf(std::string_view text)
{
    int base = 10;
    if (startsWithNoCase(text, "0x")) {
        text.remove_prefix(2);
        base = 16;
    }
    // Wider than the result on purpose: 0x10000 is seen as too large here instead of being cut to
    // 0.
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size() || value > 0xFFFF)
        return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

// Visible characters only, without a colon, so that a field cannot be confused with the "::"
// separators.
bool plainField(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return std::isgraph(static_cast<unsigned char>(c)) && c != ':';
    });
}

} // namespace

std::expected<ResourceDescriptor, ErrorCode> parseResourceDescriptor(std::string_view text)
{
    const auto bad = std::unexpected(ErrorCode::InvalidDescriptor);
    if (text.size() > 256)
        return bad;
    const std::vector<std::string_view> fields = splitFields(text);
    ResourceDescriptor d;
    if (startsWithNoCase(fields[0], "USB")) {
        // USB[board]::manufacturer ID::model code::serial number[::interface number][::INSTR]
        std::size_t n = fields.size();
        // The optional suffix is taken off first, so n counts only the meaningful fields:
        // "USB::0x1234::0x5678::SN1::INSTR" has five fields and n becomes 4. With
        // "USB::1::2::INSTR" n is 3 and the descriptor is refused for want of a serial number.
        if (n >= 1 && equalsNoCase(fields[n - 1], "INSTR"))
            --n;
        const auto board = boardOf(fields[0].substr(3));
        if (!board || n < 4 || n > 5)
            return bad;
        const auto vendor = idOf(fields[1]);
        const auto product = idOf(fields[2]);
        if (!vendor || !product || !plainField(fields[3]))
            return bad;
        d.kind = ResourceDescriptor::Kind::UsbInstrument;
        d.board = *board;
        d.vendorId = *vendor;
        d.productId = *product;
        d.serialNumber = std::string(fields[3]);
        // Without this field d.interfaceNumber keeps its default; UsbTmcTransport::open() takes a
        // negative number as "any interface".
        if (n == 5) {
            int interface = 0;
            const auto [end, error] =
                std::from_chars(fields[4].data(), fields[4].data() + fields[4].size(), interface);
            if (error != std::errc{} || end != fields[4].data() + fields[4].size() || interface < 0 ||
                interface > 255)
                return bad;
            d.interfaceNumber = interface;
        }
        return d;
    }
    if (startsWithNoCase(fields[0], "TCPIP")) {
        // TCPIP[board]::host address::port::SOCKET
        const auto board = boardOf(fields[0].substr(5));
        if (!board || fields.size() != 4 || !equalsNoCase(fields[3], "SOCKET") || !plainField(fields[1]))
            return bad;
        unsigned port = 0;
        const auto [end, error] = std::from_chars(fields[2].data(), fields[2].data() + fields[2].size(), port);
        // Port 0 cannot be connected to, and the upper limit keeps the cast to 16 bits below from
        // losing anything.
        if (error != std::errc{} || end != fields[2].data() + fields[2].size() || port == 0 || port > 0xFFFF)
            return bad;
        d.kind = ResourceDescriptor::Kind::TcpSocket;
        d.board = *board;
        d.host = std::string(fields[1]);
        d.port = static_cast<std::uint16_t>(port);
        return d;
    }
    return bad;
}

// Writes the form that parseResourceDescriptor() reads back: board 0, IDs 0x12 and 0x34 and serial
// "SN1" give "USB0::0x0012::0x0034::SN1::INSTR". The serial number is inserted as it is, and no
// interface number is written.
std::string usbInstrumentDescriptor(int board, std::uint16_t vendorId, std::uint16_t productId,
                                    std::string_view serialNumber)
{
    // Two four-digit IDs with their prefixes and separators take 18 characters and the terminator,
    // so 32 bytes suffice.
    char ids[32];
    std::snprintf(ids, sizeof ids, "::0x%04X::0x%04X::", vendorId, productId);
    return "USB" + std::to_string(board) + ids + std::string(serialNumber) + "::INSTR";
}

bool matchesResourcePattern(std::string_view pattern, std::string_view text)
{
    // Iterative wildcard match: "*" any run (also empty), "?" one character.
    std::size_t p = 0;
    std::size_t t = 0;
    // Position of the last "*" met, and in resume the text position where the rest of the pattern
    // was last tried. Earlier stars need no record, since the latest one can absorb whatever they
    // could.
    std::size_t star = std::string_view::npos;
    std::size_t resume = 0;
    const auto same = [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    };
    while (t < text.size()) {
        // The star is excluded from the literal comparison so that a "*" in the text does not use
        // it up as an ordinary character.
        if (p < pattern.size() && (pattern[p] == '?' || (pattern[p] != '*' && same(pattern[p], text[t])))) {
            ++p;
            ++t;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = t;
        } else if (star != std::string_view::npos) {
            // Mismatch after a star: let the star swallow one more character and retry. For "a*bc"
            // on "abbc" the star first takes nothing, "c" fails against the second "b", then the
            // star takes one "b" and "bc" matches.
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    // The text is used up, so what is left of the pattern may only be stars, which match nothing:
    // "USB*" accepts "USB".
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

} // namespace sdk::visa
