// A file memory held in the test, and the Vi4817 correction files the tests put into it or into the emulated
// instrument's file target: receiver corrections of port 1 (factor 0.5), system terms of both ports (port 2
// with the transmission term) and IF-switch readings of port 1.
#pragma once

#include "asio_worker.h"

#include <sdk/correctionrecords.h>
#include <sdk/frequencyaxis.h>
#include <sdk/systemterms.h>
#include <sdk/vnafilememory.h>

#include <gtest/gtest.h>

#include <complex>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace sdk::testing {

inline const std::complex<double> kVi4817Er{0.9, 0.1};
inline const std::complex<double> kVi4817Ed{0.02, -0.01};
inline const std::complex<double> kVi4817Es{0.05, 0.03};
inline const std::complex<double> kVi4817Et{0.8, -0.2};
inline constexpr double kVi4817Receiver = 0.5;

class FileMemoryInMemory : public IVnaFileMemory
{
public:
    asio::awaitable<std::expected<std::vector<FileInfo>, std::error_code>> fileList() override
    {
        if (failLists) {
            // A distinct failure each time, so that a test can tell which step's failure came back.
            listErrors.emplace_back(static_cast<int>(100 + listErrors.size()), std::generic_category());
            co_return std::unexpected(listErrors.back());
        }
        std::vector<FileInfo> list;
        std::uint32_t index = 0;
        for (const auto& [name, bytes] : files)
            list.push_back({name, static_cast<std::uint32_t>(bytes.size()), index++});
        co_return list;
    }
    asio::awaitable<std::expected<SpaceInfo, std::error_code>> spaceInfo() override
    {
        co_return SpaceInfo{0, 1 << 22, 1 << 22};
    }
    asio::awaitable<std::expected<std::vector<std::byte>, std::error_code>> readFile(const FileInfo& file,
                                                                                    utils::IProgressReport*) override
    {
        const auto found = files.find(file.name);
        if (found == files.end())
            co_return std::unexpected(std::make_error_code(std::errc::no_such_file_or_directory));
        co_return found->second;
    }
    asio::awaitable<std::expected<void, std::error_code>> writeFile(const std::string& name,
                                                                   std::span<const std::byte> data,
                                                                   utils::IProgressReport*) override
    {
        files[name].assign(data.begin(), data.end());
        co_return std::expected<void, std::error_code>{};
    }
    asio::awaitable<std::expected<void, std::error_code>> deleteFile(const FileInfo& file) override
    {
        files.erase(file.name);
        co_return std::expected<void, std::error_code>{};
    }

    std::map<std::string, std::vector<std::byte>> files;
    bool failLists = false;
    std::vector<std::error_code> listErrors;
};

inline std::vector<std::byte> receiverFileBytes(std::vector<FrequencyPlan::Segment> segments,
                                                std::vector<double> coefficients)
{
    auto axis = corrections::FrequencyAxis::fromSegments(std::move(segments));
    EXPECT_TRUE(axis);
    corrections::ReceiverCorrection record;
    record.axis = *axis;
    record.temperature = 25.0f;
    record.coefficients = std::move(coefficients);
    auto bytes = corrections::io::serializeReceiverCorrection(record);
    EXPECT_TRUE(bytes);
    return bytes ? *bytes : std::vector<std::byte>{};
}

// IF-switch readings of port 1 ("ifsw_port_1.bin"): test receiver 1, 2, 4, 8 and reference receiver 1, 3, 1,
// 1 at IF indices 0, 1, 2, 3; the coefficients (reading at IF 1 over reading at the index) are test 2, 1, 0.5,
// 0.25 and reference 3, 1, 3, 3.
inline std::vector<std::byte> ifswFileBytes()
{
    std::vector<std::byte> bytes(28 + 8 * 22);
    std::memcpy(bytes.data(), "IFSWCORR", 8);
    const std::uint32_t version = 1;
    const std::uint32_t count = 8;
    std::memcpy(bytes.data() + 8, &version, 4);
    std::memcpy(bytes.data() + 24, &count, 4);
    const double test[4] = {1, 2, 4, 8};
    const double reference[4] = {1, 3, 1, 1};
    std::size_t at = 28;
    for (std::uint16_t receiver = 0; receiver < 2; ++receiver) {
        for (std::uint16_t ifIndex = 0; ifIndex < 4; ++ifIndex) {
            const double real = receiver == 1 ? test[ifIndex] : reference[ifIndex];
            const double imag = 0;
            std::memcpy(bytes.data() + at, &ifIndex, 2);
            bytes[at + 2] = std::byte{0}; // port 1 (index 0)
            std::memcpy(bytes.data() + at + 4, &receiver, 2);
            std::memcpy(bytes.data() + at + 6, &real, 8);
            std::memcpy(bytes.data() + at + 14, &imag, 8);
            at += 22;
        }
    }
    return bytes;
}

// A power file of port 1 ("power_port_1.bin"): one record over 1 to 3 GHz in 3 points, reference code 1500,
// settings 0 and 10 (0 dBm and -5 dBm; setting 0 calibrated), codes 1000 and 2000 moving the power by -3 and
// +3 dB.
inline std::vector<std::byte> powerFileBytes()
{
    // The frequency-plan block as the receiver file carries it (after its 24-byte head, before 3 factors).
    const auto receiver = receiverFileBytes({{1e9, 3e9, 3}}, {1.0, 1.0, 1.0});
    std::vector<std::byte> bytes(28, std::byte{0});
    const std::uint64_t tag = corrections::io::kPowersTag;
    const std::uint32_t version = 1;
    const std::uint32_t count = 1;
    std::memcpy(bytes.data(), &tag, 8);
    std::memcpy(bytes.data() + 8, &version, 4);
    std::memcpy(bytes.data() + 24, &count, 4);
    bytes.insert(bytes.end(), receiver.begin() + 24, receiver.end() - 12);
    auto put = [&bytes](const auto value) {
        const auto at = bytes.size();
        bytes.resize(at + sizeof value);
        std::memcpy(bytes.data() + at, &value, sizeof value);
    };
    put(std::uint16_t{1500});
    put(std::uint32_t{2}), put(std::uint16_t{0}), put(std::uint16_t{10});   // settings
    put(std::uint32_t{1}), put(std::uint16_t{0});                          // calibrated settings
    put(std::uint32_t{2}), put(std::uint16_t{1000}), put(std::uint16_t{2000}); // codes
    for (int point = 0; point < 3; ++point)
        put(0.0f), put(-5.0f);
    for (int point = 0; point < 3; ++point)
        put(-3.0f), put(3.0f);
    return bytes;
}

// The files of a Vi4817 (power files only with `withPower`): receiver corrections of port 1 (unless `withReceiver` is off),
// the system terms of both ports over 1 to 3 GHz in 3 points, the IF-switch readings.
inline void putVi4817CorrectionFiles(IVnaFileMemory& memory, bool withReceiver, bool withPower = false)
{
    dud::test::Worker worker;
    if (withPower) {
        const auto bytes = powerFileBytes();
        EXPECT_TRUE(worker.run([&]() -> asio::awaitable<bool> {
            co_return bool(co_await memory.writeFile("power_port_1.bin", bytes, nullptr));
        }()));
    }
    if (withReceiver) {
        const auto bytes = receiverFileBytes({{1e9, 3e9, 3}}, {kVi4817Receiver, kVi4817Receiver, kVi4817Receiver});
        EXPECT_TRUE(worker.run([&]() -> asio::awaitable<bool> {
            co_return bool(co_await memory.writeFile("receiver_port_1.bin", bytes, nullptr));
        }()));
    }
    auto axis = corrections::FrequencyAxis::fromSegments({{1e9, 3e9, 3}});
    ASSERT_TRUE(axis);
    corrections::io::PortTermsMap ports;
    for (std::uint8_t port = 0; port < 2; ++port) {
        corrections::PortTerms t;
        t.kind = 2;
        t.ed.assign(3, kVi4817Ed);
        t.er.assign(3, kVi4817Er);
        t.es.assign(3, kVi4817Es);
        t.et = std::vector<std::complex<double>>(3, kVi4817Et);
        ports.emplace(port, std::move(t));
    }
    const auto terms = corrections::io::makeSystemTerms(*axis, std::move(ports));
    ASSERT_TRUE(terms);
    EXPECT_FALSE(worker.run(corrections::io::writeSystemTermsFiles(&memory, *terms)));
    const auto ifsw = ifswFileBytes();
    EXPECT_TRUE(worker.run([&]() -> asio::awaitable<bool> {
        co_return bool(co_await memory.writeFile("ifsw_port_1.bin", ifsw, nullptr));
    }()));
}

} // namespace sdk::testing
