// The data format in which a client receives numeric lists.
#pragma once

#include <cstdint>
#include <vector>

namespace dud::automation {

enum class DataFormat : std::int32_t
{
    ASCii = 0,
    REAL = 1,
    REAL32 = 2
};
enum class ByteOrder : std::int32_t
{
    NORMal = 0,
    SWAPped = 1
};

struct DataFormatState
{
    struct Saved
    {
        DataFormat format;
        ByteOrder byteOrder;
    };

    DataFormat format = DataFormat::ASCii;
    ByteOrder byteOrder = ByteOrder::NORMal;
    // Records saved by FORMat:PUSH; FORMat:POP takes the newest.
    std::vector<Saved> saved;
};

} // namespace dud::automation
