/*
 * Checks the texts, names and identity of the SDK's error categories through std::error_code. The
 * table test builds each code either from a number and a category accessor or with a make
 * function, then compares its message() with the expected text. The second test looks at category
 * names, equality of codes and their conversion to bool.
 */
#include <sdk/errorcategories.h>

#include <gtest/gtest.h>

#include <thread>

namespace {

struct MessageCase
{
    const char* label;
    std::error_code code;
    const char* message;
};

TEST(ErrorCategories, MessagesAndFallbacks)
{
    // The rows sit at the edges and gaps of each numbering, where the fallback text takes over:
    // "usb" has texts at 6 and 9 but none at 7 and 8. The fallback differs by category: "Bad
    // error_code" for vna_memory, acm and lna, "bad error_code" for io, usb and general, "No error
    // message" for vna.
    const MessageCase cases[] = {
        {"vna_memory 1", {1, sdk::get_vna_memory_category()}, "Error reading calibration data."},
        {"vna_memory 3", {3, sdk::get_vna_memory_category()}, "Error reading ADC linearization data."},
        {"vna_memory 0", {0, sdk::get_vna_memory_category()}, "Bad error_code"},
        {"vna 0", {0, sdk::get_vna_category()}, "No error message"},
        {"vna 6", {6, sdk::get_vna_category()}, "No error message"},
        {"vna 3", {3, sdk::get_vna_category()}, "The VCO calibration failed"},
        {"vna 4", {4, sdk::get_vna_category()}, "The device is busy"},
        {"vna -1", {-1, sdk::get_vna_category()}, "No error message"},
        {"acm 10",
         {10, sdk::get_acm_category()},
         "The requested combination of port states is not supported by the model."},
        {"acm 12", {12, sdk::get_acm_category()}, "Bad error_code"},
        {"lna 0", {0, sdk::get_lna_category()}, "Bad error_code"},
        {"lna 1", {1, sdk::get_lna_category()}, "The amplifier gain is not exist."},
        {"lna 4", {4, sdk::get_lna_category()}, "The operation was cancelled."},
        {"lna 5", {5, sdk::get_lna_category()}, "The filter is not exist."},
        {"lna 6", {6, sdk::get_lna_category()}, "Bad error_code"},
        {"io 3", sdk::makeIoErrorCode(3), "Cancelled."},
        {"io 4", sdk::makeIoErrorCode(4), "bad error_code"},
        {"usb 6", sdk::makeUsbErrorCode(6), "Can't create usb handle."},
        {"usb 7", sdk::makeUsbErrorCode(7), "bad error_code"},
        {"usb 8", sdk::makeUsbErrorCode(8), "bad error_code"},
        {"usb 9", sdk::makeUsbErrorCode(9), "Device unplugged."},
        {"usb 10", sdk::makeUsbErrorCode(10), "Can't write all stream data."},
        {"general 1", sdk::makeGeneralErrorCode(1), "Eeeprom crc32 error."},
        {"general 7", sdk::makeGeneralErrorCode(7), "bad error_code"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(c.code.message(), c.message);
    }
}

TEST(ErrorCategories, NamesAndIdentity)
{
    // name() returns a C string, so the characters are compared; EXPECT_EQ would compare
    // addresses.
    EXPECT_STREQ(sdk::get_vna_memory_category().name(), "vna_memory");
    EXPECT_STREQ(sdk::get_vna_category().name(), "vna");
    EXPECT_STREQ(sdk::get_acm_category().name(), "acm");
    EXPECT_STREQ(sdk::get_lna_category().name(), "lna");
    EXPECT_STREQ(sdk::makeIoErrorCode(1).category().name(), "io");
    EXPECT_STREQ(sdk::makeUsbErrorCode(1).category().name(), "usb");
    EXPECT_STREQ(sdk::makeGeneralErrorCode(1).category().name(), "general");

    std::error_code fromThread;
    // join() finishes the write before the main thread reads fromThread. Equality of error codes
    // includes the identity of the category object, so a separate instance per thread would fail
    // here even with the same 4.
    std::thread([&] { fromThread = std::error_code(4, sdk::get_vna_category()); }).join();
    EXPECT_EQ(fromThread, std::error_code(4, sdk::get_vna_category()));
    EXPECT_EQ(sdk::makeUsbErrorCode(2), sdk::makeUsbErrorCode(2));
    EXPECT_NE(sdk::makeUsbErrorCode(2), sdk::makeIoErrorCode(2));
    // Every "lna" value with a message is an error, the filter's included.
    EXPECT_FALSE(std::error_code(0, sdk::get_lna_category()));
    // The conversion to bool looks at the number alone: 0 is false in any category, 5 is true.
    EXPECT_TRUE(std::error_code(5, sdk::get_lna_category()));
}

} // namespace
