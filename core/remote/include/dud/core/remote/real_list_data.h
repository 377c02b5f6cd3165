// A list of real numbers as a command receives it: numbers separated by commas, or one
// definite-length block of 4- or 8-byte reals in the client's data format and byte order.
#pragma once

#include <dud/automation/data_format.h>
#include <dud/core/remote/parameter_parsers.h>

#include <QList>

#include <complex>
#include <string_view>
#include <vector>

namespace dud::core {

// The bytes of a block are a view of the command's text: valid while the command runs, so a
// command that finishes later decodes them before it returns.
struct RealListData
{
    std::vector<double> numbers; // the numbers written out
    std::string_view block;      // the bytes of a block
    bool isBlock = false;
};

// The reals of a block: 4 bytes each for REAL32, 8 bytes otherwise (an ASCII client sends 8-byte
// reals), most significant byte first for NORMal. AutomationError -220 when the length is not a
// whole number of reals.
std::vector<double> decodeBinaryBlock(std::string_view bytes, const automation::DataFormatState& format);
// The numbers as written, or the block decoded.
std::vector<double> realValues(const RealListData& data, const automation::DataFormatState& format);
// Real and imaginary parts in pairs, from the numbers or the block; AutomationError -220 for an
// odd count. With `finite`, also whether every part is a finite number, found in the same pass.
QList<std::complex<double>> complexValues(const RealListData& data, const automation::DataFormatState& format,
                                          bool* finite = nullptr);

} // namespace dud::core

namespace dud::automation::details {

// Every remaining parameter read as a real number, or a single block taken as it is; a block among
// other parameters is -220.
template <> struct ScpiParameter<core::RealListData>
{
    static void parse(core::RealListData& value, _scpi_t* context);
};

} // namespace dud::automation::details
