// Reply formats of the remote commands: real numbers, integers, ASCII lists and definite-length
// binary blocks in the client's data format.
#pragma once

#include <dud/automation/data_format.h>
#include <dud/automation/iscpi_client.h>

#include <QFuture>
#include <QList>
#include <QString>

#include <complex>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace dud::core {

// "{:+13.10E}": +1.0000000000E+09. Not-a-number and infinities use the SCPI values
// +9.9100000000E+37 and ±9.9000000000E+37.
std::string formatReal(double value);
void appendReal(std::string& out, double value);
std::string formatInteger(std::int32_t value);
std::string formatInteger(bool value); // 1 or 0

// Values in the real form joined by ","; empty for an empty list.
std::string formatRealList(std::span<const double> values);
inline std::string formatRealList(const std::vector<double>& values)
{
    return formatRealList(std::span(values));
}
inline std::string formatRealList(const QList<double>& values)
{
    return formatRealList(std::span<const double>(values.data(), static_cast<std::size_t>(values.size())));
}
// re1,im1,re2,im2,...
std::string formatComplexList(const QList<std::complex<double>>& values);

// "#", the number of digits of the byte count, the count (at least eight digits).
std::string binaryBlockHeader(std::size_t byteCount);
// The values as 32-bit (REAL32) or 64-bit floats, most significant byte first (NORMal) or
// last (SWAPped), after the block header.
std::string formatBinaryBlock(std::span<const double> values, automation::DataFormat format,
                              automation::ByteOrder byteOrder);
std::string formatBinaryBlock(const QList<std::complex<double>>& values, automation::DataFormat format,
                              automation::ByteOrder byteOrder);

// Reals taken every `stride` doubles from `first`: a list, or one field of a list of records laid
// out as doubles (the values of correction points), read where they are.
struct RealRun
{
    const double* first = nullptr;
    std::size_t count = 0;
    std::size_t stride = 1;

    RealRun() = default;
    RealRun(std::span<const double> values) : first(values.data()), count(values.size()) {}
    RealRun(const std::vector<double>& values) : RealRun(std::span(values)) {}
    RealRun(const QList<double>& values)
        : first(values.data()), count(static_cast<std::size_t>(values.size()))
    {}
    RealRun(const double* first, std::size_t count, std::size_t stride)
        : first(first), count(count), stride(stride)
    {}
    double operator[](std::size_t i) const { return first[i * stride]; }
    bool contiguous() const { return stride == 1; }
};

// The same two forms made piece by piece, for a client to send while the rest is made; both
// refer to the values, which must outlive them. A list is written piece by piece on the
// sending thread, each piece right before it goes out: the client reads one piece while the
// next is written, and no other thread holds a piece the reply waits for.
class RealListSource final : public automation::ReplySource
{
public:
    explicit RealListSource(RealRun values);
    bool appendNext(std::string& out, std::size_t size) override;

private:
    RealRun m_values;
    std::size_t m_next = 0;
};

class BinaryBlockSource final : public automation::ReplySource
{
public:
    BinaryBlockSource(RealRun values, automation::DataFormat format, automation::ByteOrder byteOrder);
    bool appendNext(std::string& out, std::size_t size) override;
    std::size_t totalSize() const;

private:
    RealRun m_values;
    std::size_t m_elementSize;
    bool m_swap;
    std::string m_header;
    bool m_headerDone = false;
    std::size_t m_next = 0;
};

// ASCII list or block according to the client's data format, sent as one reply.
void sendRealData(automation::IScpiClient* client, RealRun values);
inline void sendRealData(automation::IScpiClient* client, std::span<const double> values)
{
    sendRealData(client, RealRun(values));
}
inline void sendRealData(automation::IScpiClient* client, const std::vector<double>& values)
{
    sendRealData(client, std::span(values));
}
inline void sendRealData(automation::IScpiClient* client, const QList<double>& values)
{
    sendRealData(client, std::span<const double>(values.data(), static_cast<std::size_t>(values.size())));
}
void sendComplexData(automation::IScpiClient* client, const QList<std::complex<double>>& values);

// A text as SCPI string response data: in double quotes, a quote inside doubled.
std::string quotedScpiString(std::string_view text);
std::string quotedScpiString(const QString& text);

} // namespace dud::core
