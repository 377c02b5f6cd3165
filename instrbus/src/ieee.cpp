/*
 * Sends a few IEEE 488.2 common commands over a VisaSession and turns the text replies into
 * values. Each query takes the same path: an error of session.query() is passed on unchanged, and
 * a reply that does not parse becomes ErrorCode::Failed. Numbers go through integerOf(), which
 * accepts a reply only if all of it is one integer.
 */
#include <sdk/visa/ieee.h>

#include <charconv>

namespace sdk::visa::IEEE {

namespace {

constexpr double kQueryTimeoutSeconds = 5.0;

std::string trimmed(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(first, last - first + 1));
}

// An integer reply, read without the locale ("+1", " 32").
std::optional<int> integerOf(std::string_view text)
{
    const std::string t = trimmed(text);
    std::string_view digits = t;
    if (!digits.empty() && digits.front() == '+')
        digits.remove_prefix(1);
    int value = 0;
    // from_chars takes no leading "+", hence the removal above. It stops at the first foreign
    // character, so end is compared too: "32.5" yields 32 but is refused.
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (digits.empty() || error != std::errc{} || end != digits.data() + digits.size())
        return std::nullopt;
    return value;
}

} // namespace

std::expected<void, ErrorCode> clearStatus(VisaSession& session)
{
    return session.write("*CLS");
}

std::expected<IdnFields, ErrorCode> idn(VisaSession& session)
{
    const auto reply = session.query("*IDN?", kQueryTimeoutSeconds);
    if (!reply)
        return std::unexpected(reply.error());
    std::vector<std::string> fields;
    std::size_t from = 0;
    while (true) {
        const auto at = reply->find(',', from);
        fields.push_back(trimmed(std::string_view(*reply).substr(from, at == std::string::npos ? std::string::npos : at - from)));
        if (at == std::string::npos)
            break;
        from = at + 1;
    }
    // An empty field still counts, so "A,B,,1.0" passes with an empty third field; fields past the
    // fourth are dropped.
    if (fields.size() < 4)
        return std::unexpected(ErrorCode::Failed);
    return IdnFields{fields[0], fields[1], fields[2], fields[3]};
}

// *OPC? is answered only once pending operations are done, so the time-out has to cover those
// operations, not just a round trip.
std::expected<int, ErrorCode> opc(VisaSession& session, double timeoutSeconds)
{
    const auto reply = session.query("*OPC?", timeoutSeconds);
    if (!reply)
        return std::unexpected(reply.error());
    const auto value = integerOf(*reply);
    if (!value)
        return std::unexpected(ErrorCode::Failed);
    return *value;
}

std::expected<bool, ErrorCode> hasErrors(VisaSession& session)
{
    const auto reply = session.query("*ESR?", kQueryTimeoutSeconds);
    if (!reply)
        return std::unexpected(reply.error());
    const auto value = integerOf(*reply);
    if (!value)
        return std::unexpected(ErrorCode::Failed);
    // 0x3C keeps bits 2 to 5 (4 + 8 + 16 + 32), the error bits of the standard event status
    // register: 32 gives true, 1 gives false. Reading the register clears it, so a second call
    // does not report the same errors again.
    return (*value & 0x3C) != 0;
}

} // namespace sdk::visa::IEEE
