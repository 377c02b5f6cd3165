#include <dud/devices/sim/signalmodel.h>
#include <dud/devices/simusb/simreflectsource.h>
#include <dud/devices/simusb/simvi4817.h>
#include <dud/devices/simusb/simvu371files.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <utility>

namespace dud::devices::simusb {

namespace {

template <typename T> void filePut(std::vector<std::uint8_t>& out, T value)
{
    const std::size_t at = out.size();
    out.resize(at + sizeof value);
    std::memcpy(out.data() + at, &value, sizeof value);
}

void fileTag(std::vector<std::uint8_t>& out, const char* text)
{
    // The text, padded with zero bytes to eight.
    const std::size_t length = std::min<std::size_t>(std::strlen(text), 8);
    out.insert(out.end(), text, text + length);
    out.insert(out.end(), 8 - length, std::uint8_t{0});
}

void fileSegment(std::vector<std::uint8_t>& out, double low, double high, std::int32_t points)
{
    filePut(out, low);
    filePut(out, high);
    filePut(out, points);
}

// The head of a port file: the tag, version 1, the time 0 and the temperature.
void fileHead(std::vector<std::uint8_t>& out, const char* tag, float temperature)
{
    fileTag(out, tag);
    filePut(out, std::uint32_t{1});
    filePut(out, std::int64_t{0});
    filePut(out, temperature);
}

using Files = std::vector<std::pair<std::string, std::vector<std::uint8_t>>>;

// One port's terms at a frequency: Ed, Er, Es and, in kind-2 files, Et of the transmission into it from the other
// port.
struct PortTermsAt
{
    std::complex<double> ed, er, es, et;
};

// "terms_fp.bin" and "terms_port_{n}.bin" (n from 1, one file a port) on one linear segment: kind 1 (Ed, Er, Es)
// or, with `transmission`, kind 2 (also Et).
void putTermsFiles(Files& files, double low, double high, std::int32_t points, int ports, bool transmission,
                   const std::function<PortTermsAt(int port, double frequency)>& box)
{
    std::vector<std::uint8_t> plan;
    fileTag(plan, "TERMS");
    filePut(plan, std::uint32_t{1});
    filePut(plan, std::uint32_t{1});
    fileSegment(plan, low, high, points);
    files.emplace_back("terms_fp.bin", std::move(plan));

    for (int port = 0; port < ports; ++port) {
        // The point frequencies as a linear segment expands: step x i + start.
        std::vector<PortTermsAt> values;
        for (std::int32_t i = 0; i < points; ++i)
            values.push_back(box(port, points > 1 ? (high - low) / (points - 1) * i + low : low));
        std::vector<std::uint8_t> terms;
        fileHead(terms, "TERMS", 0.0f);
        filePut(terms, std::int32_t{transmission ? 2 : 1});
        filePut(terms, static_cast<std::uint32_t>(points));
        std::vector<std::complex<double> PortTermsAt::*> members{&PortTermsAt::ed, &PortTermsAt::er, &PortTermsAt::es};
        if (transmission)
            members.push_back(&PortTermsAt::et);
        for (auto member : members)
            for (const auto& t : values) {
                filePut(terms, (t.*member).real());
                filePut(terms, (t.*member).imag());
            }
        files.emplace_back("terms_port_" + std::to_string(port + 1) + ".bin", std::move(terms));
    }
}

// "receiver_port_{port}.bin" with the coefficient 1 at every point.
void putReceiverFile(Files& files, int port, double low, double high, std::int32_t points)
{
    std::vector<std::uint8_t> receiver;
    fileHead(receiver, "RECEIVER", 25.0f);
    filePut(receiver, std::uint32_t{1});
    fileSegment(receiver, low, high, points);
    for (std::int32_t i = 0; i < points; ++i)
        filePut(receiver, 1.0f);
    files.emplace_back("receiver_port_" + std::to_string(port) + ".bin", std::move(receiver));
}

// "POWERS": tag, version 1, time, temperature, a plan of the range's two ends, the eighteen union codes of the
// instrument's word pairs and their levels, the same in both rows.
void putPowersFile(Files& files, double low, double high)
{
    std::vector<std::uint8_t> powers;
    fileHead(powers, "POWERS", 25.0f);
    filePut(powers, std::uint32_t{1});
    fileSegment(powers, low, high, 2);
    constexpr int kCodes = 18;
    filePut(powers, std::uint32_t{kCodes});
    std::vector<std::uint16_t> codes;
    for (int i = 0; i < kCodes; ++i)
        codes.push_back(static_cast<std::uint16_t>((4095 * i + 8) / 17));
    for (const auto code : codes)
        filePut(powers, code);
    for (int row = 0; row < 2; ++row)
        for (const auto code : codes)
            filePut(powers, static_cast<float>(SimReflectSource::vu371Level(code)));
    files.emplace_back("power_port_1.bin", std::move(powers));
}

} // namespace

Files vu371FactoryFiles(const SimReflectBench& bench, double low, double high, std::int32_t points)
{
    Files files;
    putTermsFiles(files, low, high, points, 1, false, [&bench](int, double f) {
        const SimReflectBench::Terms t = bench.errorBox(f);
        return PortTermsAt{t.directivity, t.reflectionTracking, t.sourceMatch, 1.0};
    });
    putReceiverFile(files, 1, low, high, points);
    putPowersFile(files, low, high);
    return files;
}

Files vi4817FactoryFiles(double low, double high, std::int32_t points, std::complex<double> otherIfTestReading)
{
    Files files;
    // The terms of the instrument's own error boxes (the bench's simulation with its default settings), those of
    // the ratios its receivers read; each port's record holds the tracking of the transmission into it from the
    // other port.
    const sim::SignalModel model(2);
    putTermsFiles(files, low, high, points, 2, true, [&model](int port, double f) {
        const sim::TwelveTerms own = model.receiverTerms(port, port, f);
        return PortTermsAt{own.directivity, own.reflectionTracking, own.sourceMatch,
                           model.receiverTerms(port, 1 - port, f).transmissionTracking};
    });
    for (int port : {1, 2})
        putReceiverFile(files, port, low, high, points);
    // "power_port_1.bin" of power correction records: tag "POWERS", version 1, twelve bytes not read, the
    // record count, then the record of the instrument's output stage (SimVi4817::outputLevel): its frequency
    // plan, the reference code (the unity DAC word), the settings 0 to 123 (steps of the step attenuator;
    // from 61 on the discrete attenuator in and 60 steps fewer), the calibrated setting 0, the DAC words of
    // whole decibels from -54 to +12 dB about unity, the power of every setting at the reference code and the
    // offset of every DAC word, at both plan points.
    std::vector<std::uint16_t> settings;
    for (std::uint16_t c = 0; c <= 123; ++c)
        settings.push_back(c);
    std::vector<std::uint16_t> codes;
    for (int db = -54; db <= 12; ++db)
        if (db != 0)
            codes.push_back(static_cast<std::uint16_t>(
                std::min(65535.0, std::round(SimVi4817::kUnityDac * std::pow(10.0, db / 20.0)))));
    std::vector<std::uint8_t> powers;
    fileHead(powers, "POWERS", 25.0f);
    filePut(powers, std::uint32_t{1});
    filePut(powers, std::uint32_t{1});
    fileSegment(powers, low, high, 2);
    filePut(powers, static_cast<std::uint16_t>(SimVi4817::kUnityDac));
    const std::vector<std::uint16_t> calibrated{0};
    for (const std::vector<std::uint16_t>* list : {&std::as_const(settings), &calibrated, &std::as_const(codes)}) {
        filePut(powers, static_cast<std::uint32_t>(list->size()));
        for (const std::uint16_t word : *list)
            filePut(powers, word);
    }
    for (int point = 0; point < 2; ++point)
        for (const std::uint16_t c : settings)
            filePut(powers, static_cast<float>(SimVi4817::kUnityLevel - SimVi4817::kStepDb * c));
    for (int point = 0; point < 2; ++point)
        for (const std::uint16_t code : codes)
            filePut(powers, static_cast<float>(20.0 * std::log10(code / SimVi4817::kUnityDac)));
    files.emplace_back("power_port_1.bin", std::move(powers));
    // "IFSWCORR", version 1, two opaque words, the record count, then per IF index, port and receiver
    // (0 reference, 1 test) the reading {index, port, 0, receiver, re, im}.
    std::vector<std::uint8_t> ifsw;
    fileTag(ifsw, "IFSWCORR");
    filePut(ifsw, std::uint32_t{1});
    filePut(ifsw, std::uint64_t{0});
    filePut(ifsw, std::uint32_t{0});
    filePut(ifsw, std::uint32_t{4 * 2 * 2});
    for (std::uint16_t index = 0; index < 4; ++index)
        for (std::uint8_t port = 0; port < 2; ++port)
            for (std::uint16_t receiver = 0; receiver < 2; ++receiver) {
                filePut(ifsw, index);
                filePut(ifsw, port);
                filePut(ifsw, std::uint8_t{0});
                filePut(ifsw, receiver);
                const std::complex<double> reading = receiver == 1 && index != 1 ? otherIfTestReading : 1.0;
                filePut(ifsw, reading.real());
                filePut(ifsw, reading.imag());
            }
    files.emplace_back("ifsw_port_1.bin", std::move(ifsw));
    return files;
}

} // namespace dud::devices::simusb
