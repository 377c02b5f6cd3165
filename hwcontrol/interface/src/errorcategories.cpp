/*
 * Gives numeric error values a readable text through std::error_category classes, one for each
 * error source. The message() overrides pass their own table to lookup(), which turns a value into
 * an index and falls back to a fixed text when there is no entry. Values are meaningful only
 * together with their category: a cancelled operation is 1 for vna, 6 for acm, 4 for lna and 3 for
 * io. Categories are function-local statics, because std::error_code refers to its category by
 * address.
 */
#include <sdk/errorcategories.h>

#include <array>
#include <string_view>

namespace sdk {
namespace {

// Message table: entry i holds the text of value first + i; nullptr means "use the fallback".
template <std::size_t N>
std::string lookup(const std::array<const char*, N>& table, int first, int value, const char* fallback)
{
    // With first = 1, value 1 gives index 0, while value 0 gives -1 and ends in the fallback. The
    // subtraction is signed so that values below first show up as negative instead of wrapping to
    // a large index.
    const long index = static_cast<long>(value) - first;
    // The range tests must come before the table access, since short-circuiting is what keeps a
    // bad index from being read.
    if (index < 0 || index >= static_cast<long>(N) || table[static_cast<std::size_t>(index)] == nullptr) {
        return fallback;
    }
    return table[static_cast<std::size_t>(index)];
}

// Position defines the value, starting at 1, so inserting or reordering texts changes the meaning
// of existing codes. New texts belong at the end, with the array size raised to match; a size
// raised without a text leaves a null entry, which yields the fallback.
constexpr std::array<const char*, 3> kVnaMemoryMessages{
    "Error reading calibration data.",
    "Error reading VCO calibration data.",
    "Error reading ADC linearization data.",
};

constexpr std::array<const char*, 5> kVnaMessages{
    "The operation was cancelled.", "The operation timed out.", "The VCO calibration failed",
    "The device is busy",           "The unknown error.",
};

// Values 1 to 11, so 5 reads as the device not being connected; the same condition is 3 in the lna
// table.
constexpr std::array<const char*, 11> kAcmMessages{
    "The port index is invalid.",
    "The switch command is not implemented.",
    "The port state is unsupported for setting.",
    "The characterization number is invalid.",
    "The device is not connected.",
    "The operation was cancelled.",
    "The ACM flash write timed out.",
    "The ACM flash write verification failed.",
    "The points count is invalid.",
    "The requested combination of port states is not supported by the model.",
    "The characterization info could not be read.",
};

// Values 1 to 5; the filter error is 5, so that every value with a message tests as an error.
constexpr std::array<const char*, 5> kLnaMessages{
    "The amplifier gain is not exist.",
    "The external temperature sensor is not exist.",
    "The device is not connected.",
    "The operation was cancelled.",
    "The filter is not exist.",
};

constexpr std::array<const char*, 3> kIoMessages{
    "The transfer failed due to a non-specific error.",
    "The transfer timed out.",
    "Cancelled.",
};

// Values 1 to 10. The two null entries hold the places of 7 and 8, which get the fallback text,
// and keep the unplugged text at 9 and the stream text at 10.
constexpr std::array<const char*, 10> kUsbMessages{
    "The transfer stalled.",
    "The transfer failed because the device was disconnected from the host.",
    "The transfer succeeded, but the device sent more data than was requested.",
    "The transfer succeeded, but the device sent less data than was requested.",
    "The transfer was not allowed.",
    "Can't create usb handle.",
    nullptr,
    nullptr,
    "Device unplugged.",
    "Can't write all stream data.",
};

constexpr std::array<const char*, 6> kGeneralMessages{
    "Eeeprom crc32 error.",           "Eeeprom header error.",         "Cancel operation.",
    "Required device not available.", "Requested data not available.", "Unknown error.",
};

} // namespace

// Stateless, like the other categories here: the text depends on the value alone, so one shared
// instance serves all codes.
class vna_mem_cat final : public std::error_category
{
public:
    const char* name() const noexcept override { return "vna_memory"; }
    std::string message(int value) const override
    {
        return lookup(kVnaMemoryMessages, 1, value, "Bad error_code");
    }
};

class vna_cat final : public std::error_category
{
public:
    const char* name() const noexcept override { return "vna"; }
    std::string message(int value) const override
    {
        // Value 0, which std::error_code treats as success, has no table entry and gives this
        // fallback too.
        return lookup(kVnaMessages, 1, value, "No error message");
    }
};

class acm_cat final : public std::error_category
{
public:
    const char* name() const noexcept override { return "acm"; }
    std::string message(int value) const override { return lookup(kAcmMessages, 1, value, "Bad error_code"); }
};

class lna_cat final : public std::error_category
{
public:
    const char* name() const noexcept override { return "lna"; }
    std::string message(int value) const override { return lookup(kLnaMessages, 1, value, "Bad error_code"); }
};

namespace {

class io_cat final : public std::error_category
{
public:
    const char* name() const noexcept override { return "io"; }
    std::string message(int value) const override { return lookup(kIoMessages, 1, value, "bad error_code"); }
};

class usb_cat final : public std::error_category
{
public:
    const char* name() const noexcept override { return "usb"; }
    std::string message(int value) const override { return lookup(kUsbMessages, 1, value, "bad error_code"); }
};

class general_cat final : public std::error_category
{
public:
    const char* name() const noexcept override { return "general"; }
    std::string message(int value) const override
    {
        return lookup(kGeneralMessages, 1, value, "bad error_code");
    }
};

} // namespace

const std::error_category& get_vna_memory_category()
{
    // Built on the first call and shared afterwards. Two error codes are equal only if their
    // values match and their categories are the same object, so a second instance would break
    // comparisons.
    static const vna_mem_cat category;
    return category;
}

const std::error_category& get_vna_category()
{
    static const vna_cat category;
    return category;
}

const std::error_category& get_acm_category()
{
    static const acm_cat category;
    return category;
}

const std::error_category& get_lna_category()
{
    static const lna_cat category;
    return category;
}

std::error_code makeIoErrorCode(int value)
{
    // The returned code keeps a reference to the category, so it needs static storage to stay
    // valid after the return. As the class is local to this file, callers obtain the category
    // through a code made here.
    static const io_cat category;
    return {value, category};
}

std::error_code makeUsbErrorCode(int value)
{
    static const usb_cat category;
    return {value, category};
}

std::error_code makeGeneralErrorCode(int value)
{
    static const general_cat category;
    return {value, category};
}

std::error_code makeAcmErrorCode(int value)
{
    // Goes through the getter instead of a static of its own, so the code compares equal to one
    // built from get_acm_category().
    return {value, get_acm_category()};
}

} // namespace sdk
