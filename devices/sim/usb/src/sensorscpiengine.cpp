/*
 * Answers SCPI text messages like an instrument, with power measurement available only when
 * m_sensor is set. execute() splits a message into header and argument, run() matches the header,
 * updates the state and builds the reply, and execute() then applies any armed mute or
 * replacement. A measurement needs INITiate, which computes and stores the reading, and then
 * FETCh?, which formats it. Nothing here sleeps: busy time is kept in m_busyUntil and reaches the
 * caller as the time in the *OPC? reply. run(), pushError() and popError() expect the caller to
 * hold m_mutex.
 */
#include <dud/devices/simusb/sensorscpiengine.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>

namespace dud::devices::simusb {

namespace {

constexpr double kMilliwatt = 1e-3;
constexpr double kZeroOffsetWatts = 1e-9;
constexpr double kNoiseDb = 0.005;
constexpr std::size_t kErrorQueueSize = 10;

std::string upper(std::string_view text)
{
    std::string u(text);
    for (char& c : u)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return u;
}

// A header mnemonic in its short (upper-case part) or long form, case-insensitive.
bool mnemonic(std::string_view token, std::string_view form)
{
    // For "FREQuency" the short form is FREQ, so "freq" and "Frequency" match while a partial
    // "FREQU" does not.
    const std::string t = upper(token);
    std::string shortForm;
    for (char c : form)
        if (!std::islower(static_cast<unsigned char>(c)))
            shortForm.push_back(c);
    return t == shortForm || t == upper(form);
}

// A header of the form "A:B:C?" against mnemonics, e.g. {"SYSTem", "SERRor?"}.
bool headerIs(std::string_view header, std::initializer_list<std::string_view> forms)
{
    if (!header.empty() && header.front() == ':')
        header.remove_prefix(1);
    std::size_t from = 0;
    for (auto it = forms.begin(); it != forms.end(); ++it) {
        const std::size_t at = header.find(':', from);
        const bool last = std::next(it) == forms.end();
        if (last != (at == std::string_view::npos))
            return false;
        std::string_view token = header.substr(from, last ? std::string_view::npos : at - from);
        std::string_view form = *it;
        const bool query = !form.empty() && form.back() == '?';
        // The query mark is stripped only if the form has one. Otherwise a token such as "FREQ?"
        // keeps its mark and fails against "FREQuency", so a set command does not swallow the
        // query.
        if (query) {
            if (token.empty() || token.back() != '?')
                return false;
            token.remove_suffix(1);
            form.remove_suffix(1);
        }
        if (!mnemonic(token, form))
            return false;
        from = at + 1;
    }
    return true;
}

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return text;
}

std::string errorEntry(int code, const std::string& text)
{
    return std::to_string(code) + ",\"" + text + "\"";
}

} // namespace

std::string scientific6(double value)
{
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific, 6);
    if (error != std::errc{})
        return "9.910000E+37";
    std::string text(buffer, end);
    for (char& c : text)
        if (c == 'e')
            c = 'E';
    return text;
}

SensorScpiEngine::SensorScpiEngine(std::string identity, bool sensor)
    : m_identity(std::move(identity)), m_sensor(sensor)
{}

void SensorScpiEngine::setSpeedFactor(double factor)
{
    std::lock_guard lock(m_mutex);
    // Zero removes the busy times and 2 doubles them, 0.5 s to 1 s. Negative factors become 0, and
    // so does NaN because 0.0 stands first in std::max. A busy period already running keeps its
    // end.
    m_speedFactor = std::max(0.0, factor);
}

void SensorScpiEngine::setPowerSource(std::function<double(double)> source)
{
    std::lock_guard lock(m_mutex);
    // The source gets the frequency in force at INITiate and returns watts. run() calls it with
    // m_mutex held, so it must not call back into this engine. An empty function brings back the
    // fixed 1 mW.
    m_source = std::move(source);
}

void SensorScpiEngine::setNoise(bool on)
{
    std::lock_guard lock(m_mutex);
    m_noise = on;
}

void SensorScpiEngine::queueError(int code, std::string text)
{
    std::lock_guard lock(m_mutex);
    pushError(code, std::move(text));
}

void SensorScpiEngine::queueErrorAfterNextReading(int code, std::string text)
{
    std::lock_guard lock(m_mutex);
    m_errorAfterReading = std::make_pair(code, std::move(text));
}

void SensorScpiEngine::replaceNextReply(std::string text)
{
    std::lock_guard lock(m_mutex);
    m_replacement = std::move(text);
}

void SensorScpiEngine::replaceReplyTo(std::string query, std::string text)
{
    std::lock_guard lock(m_mutex);
    // The key is compared with the whole trimmed message in upper case, argument included. A reply
    // armed for "FETC?" is therefore not used for "FETCh?", although both run the same query.
    m_replacementFor = std::make_pair(upper(query), std::move(text));
}

void SensorScpiEngine::setReadingFault(ReadingFault fault)
{
    std::lock_guard lock(m_mutex);
    m_readingFault = fault;
}

void SensorScpiEngine::muteNextReply()
{
    std::lock_guard lock(m_mutex);
    m_mute = true;
}

void SensorScpiEngine::failNextZero()
{
    std::lock_guard lock(m_mutex);
    m_failZero = true;
}

std::vector<std::string> SensorScpiEngine::commandLog() const
{
    std::lock_guard lock(m_mutex);
    return m_log;
}

void SensorScpiEngine::clearCommandLog()
{
    std::lock_guard lock(m_mutex);
    m_log.clear();
}

void SensorScpiEngine::setRecording(bool on)
{
    std::lock_guard lock(m_mutex);
    m_recording = on;
}

bool SensorScpiEngine::zeroed() const
{
    std::lock_guard lock(m_mutex);
    return m_zeroed;
}

void SensorScpiEngine::pushError(int code, std::string text)
{
    // The event status bit of the error's class: command, execution, device-dependent, query.
    const int bit = code <= -100 && code > -200   ? 0x20
                    : code <= -200 && code > -300 ? 0x10
                    : code <= -400 && code > -500 ? 0x04
                                                  : 0x08;
    // The bit is set even if the entry is dropped below. Codes outside the three ranges, positive
    // ones included, count as device-dependent: -113 gives 0x20, -310 gives 0x08.
    m_eventStatus |= bit;
    // Nine errors fit. The next one is dropped and -350 takes the tenth place; while the queue is
    // full, further errors leave only their status bit. After a single popError() nine entries
    // remain, so the next error again turns into -350.
    if (m_errors.size() + 1 >= kErrorQueueSize) {
        if (m_errors.size() < kErrorQueueSize)
            m_errors.emplace_back(-350, "Queue overflow");
        return;
    }
    m_errors.emplace_back(code, std::move(text));
}

std::string SensorScpiEngine::popError()
{
    if (m_errors.empty())
        return "0,\"No error\"";
    auto [code, text] = m_errors.front();
    m_errors.pop_front();
    return errorEntry(code, text);
}

std::optional<SensorScpiEngine::Reply> SensorScpiEngine::execute(std::string_view message)
{
    std::lock_guard lock(m_mutex);
    message = trimmed(message);
    if (m_recording)
        m_log.emplace_back(message);
    const std::size_t space = message.find_first_of(" \t");
    const std::string_view header = message.substr(0, space);
    const std::string_view argument =
        space == std::string_view::npos ? std::string_view{} : trimmed(message.substr(space + 1));
    auto reply = run(header, argument, Clock::now());
    if (!reply)
        return std::nullopt;
    // Only a message with a reply gets this far, so a command such as *CLS leaves the mute armed.
    // The query has already had its effect, and a muted reply uses up neither replacement.
    if (m_mute) {
        m_mute = false;
        return std::nullopt;
    }
    if (m_replacement) {
        reply->text = std::move(*m_replacement);
        m_replacement.reset();
    } else if (m_replacementFor && m_replacementFor->first == upper(message)) {
        reply->text = std::move(m_replacementFor->second);
        m_replacementFor.reset();
    }
    return reply;
}

std::optional<SensorScpiEngine::Reply> SensorScpiEngine::run(std::string_view header, std::string_view argument,
                                                             Clock::time_point now)
{
    const auto scaled = [&](double seconds) {
        return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds * m_speedFactor));
    };
    const auto at = [&](std::string text) { return Reply{std::move(text), now}; };
    if (headerIs(header, {"*IDN?"}))
        return at(m_identity);
    if (headerIs(header, {"*CLS"})) {
        m_errors.clear();
        m_eventStatus = 0;
        return std::nullopt;
    }
    if (headerIs(header, {"*ESR?"})) {
        const int status = m_eventStatus;
        m_eventStatus = 0;
        return at(std::to_string(status));
    }
    // The text is always 1; the time tells the caller how long to wait, for example until 20 ms
    // after an INITiate at speed factor 1.
    if (headerIs(header, {"*OPC?"}))
        return Reply{"1", std::max(now, m_busyUntil)};
    if (headerIs(header, {"SYSTem", "SERRor?"}))
        return at(popError());
    if (headerIs(header, {"SYSTem", "SERRor", "LIST", "ALL?"})) {
        if (m_errors.empty())
            return at("0,\"No error\"");
        std::string all;
        for (const auto& [code, text] : m_errors)
            all += (all.empty() ? "" : ",") + errorEntry(code, text);
        m_errors.clear();
        return at(all);
    }
    // Headers guarded by m_sensor end in -113 on an engine built without a sensor. Watts is the
    // one unit accepted, and nothing is stored.
    if (m_sensor && headerIs(header, {"UNIT", "POWer"})) {
        if (upper(argument) != "W")
            pushError(-224, "Illegal parameter value");
        return std::nullopt;
    }
    if (m_sensor && headerIs(header, {"FREQuency"})) {
        double f = 0;
        const auto [end, error] = std::from_chars(argument.data(), argument.data() + argument.size(), f);
        // The number must fill the argument: "1e9" is taken, while "1e9 Hz", "+1e9" and "0" raise
        // -222 and leave m_frequency as it was.
        if (argument.empty() || error != std::errc{} || end != argument.data() + argument.size() ||
            !std::isfinite(f) || f <= 0)
            pushError(-222, "Data out of range");
        else
            m_frequency = f;
        return std::nullopt;
    }
    if (m_sensor && headerIs(header, {"INITiate"})) {
        m_busyUntil = now + scaled(0.020);
        double watts = m_source ? m_source(m_frequency) : kMilliwatt;
        if (m_noise) {
            std::normal_distribution<double> noise(0.0, kNoiseDb);
            watts *= std::pow(10.0, noise(m_random) / 10.0);
        }
        // The reading is fixed now, not when it is fetched. Before zeroing, 1 mW without noise is
        // stored with 1 nW added and read as 1.000001E-03; a later zeroing does not alter it.
        m_reading = watts + (m_zeroed ? 0.0 : kZeroOffsetWatts);
        if (m_errorAfterReading) {
            pushError(m_errorAfterReading->first, std::move(m_errorAfterReading->second));
            m_errorAfterReading.reset();
        }
        return std::nullopt;
    }
    if (m_sensor && headerIs(header, {"FETCh?"})) {
        // A reading fault stays until setReadingFault() changes it. It is tested before the
        // missing reading, so it queues no -230.
        if (m_readingFault == ReadingFault::Garbage)
            return at("#\x7f?!power");
        if (m_readingFault == ReadingFault::Silent)
            return std::nullopt;
        if (!m_reading) {
            pushError(-230, "Data corrupt or stale");
            return at("9.91E+37");
        }
        return at(scientific6(*m_reading));
    }
    if (m_sensor && headerIs(header, {"CALibration", "ZERO", "AUTO"})) {
        if (upper(argument) != "ONCE") {
            pushError(-224, "Illegal parameter value");
            return std::nullopt;
        }
        // A failed zeroing is busy just as long. It keeps the earlier m_zeroed, so an engine
        // zeroed before stays zeroed.
        m_busyUntil = now + scaled(0.5);
        if (m_failZero) {
            m_failZero = false;
            pushError(-240, "Hardware error; zeroing failed");
        } else {
            m_zeroed = true;
        }
        return std::nullopt;
    }
    pushError(-113, "Undefined header");
    return std::nullopt;
}

} // namespace dud::devices::simusb
