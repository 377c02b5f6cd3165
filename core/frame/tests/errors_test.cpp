// Every error category of the core: names, every message, and the texts of unknown values.
#include <dud/core/acm/acmautoorienter.h>
#include <dud/core/acm/acmcalibrationkitpool.h>
#include <dud/core/acm/acmcalibrationprocess.h>
#include <dud/core/acm/acmcharacterizationprocess.h>
#include <dud/core/acm/acmcharacterizationsession.h>
#include <dud/core/calibrationworkflow/automationcalibration.h>
#include <dud/core/calibrationworkflow/calibrationcontroller.h>
#include <dud/core/calkits/automationkitlibrary.h>
#include <dud/core/power/powercalibrationcontroller.h>
#include <dud/core/power/receivercalibrationcontroller.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace dud::core;

namespace {

// One row of the expected table: the texts a category should give, next to two plain function
// pointers that fetch the texts it does give. The pointers hide which error enum a row is about,
// so rows for unrelated enums share one type and can sit in one vector and be checked by one loop.
struct Category
{
    std::string name;
    // The position fixes the code: messages[i] belongs to code i + 2, so an entry put in or moved
    // shifts the expected code of those after it. Code 1 is left out because its text is the same
    // in every row and is checked apart.
    std::vector<std::string> messages; // code 2 onwards
    // Takes a plain int, not the enum, so the test can also ask for values that no enumerator has.
    std::string (*message)(int);
    std::string (*categoryName)();
};

// Instantiated once per error enum; its signature doesn't mention E, which is what lets its
// address be stored in a Category.
template <class E>
std::string messageOf(int value)
{
    // The cast doesn't check that the value is one of the enum's, so 0, -3 or a code past the last
    // one reaches the category's own lookup, whose fallback text is then returned.
    return dud::utils::EnumError<E>(static_cast<E>(value)).message();
}

// The category is reached through an error built from the enum, so the name compared is the one
// that callers holding such an error would see. The code 1 only serves to build it and has no
// effect on the name.
template <class E>
std::string nameOf()
{
    return dud::utils::EnumError<E>(static_cast<E>(1)).code.category().name();
}

// Owner appears in no parameter, so it can't be deduced and each call has to spell it out. The
// class must have a nested ErrorCode that EnumError accepts.
template <class Owner>
Category category(std::string name, std::vector<std::string> messages)
{
    // Aggregate initialization: the values follow the order in which Category declares its fields,
    // so the two must be changed together.
    return {std::move(name), std::move(messages), &messageOf<typename Owner::ErrorCode>,
            &nameOf<typename Owner::ErrorCode>};
}

// Texts that several categories must word identically. Kept once here, a change of wording is made
// in one place, and a category that drifts from the others fails its own row.
const std::string sharedReply = "The ACM device reply contains an error.";
const std::string sharedBusy = "Cannot start the operation while another operation is still in progress.";
const std::string sharedChanged = "The channel configuration changed while a measurement was in progress.";
// Also the owner's message expected in the nested error test below, where it must stay apart from
// the orienter's more precise text.
const std::string sharedOrientation = "Automatic orientation failed to determine the VNA-to-ACM port mapping.";

// Builds the table anew on each call. It reads the shared strings above, which are initialized at
// run time, so it is called from a test body and not from another static initializer.
std::vector<Category> categories()
{
    // Each list follows the numeric order of its enum from code 2. The orienter's eight texts, for
    // example, stand for codes 2 to 9, which makes 10 its first unrecognized value. Neighbouring
    // literals with no comma between them join into one message, as in the text about the sweep
    // grid; a comma lost elsewhere would merge two entries and shift the rest.
    return {
        category<AcmAutoOrienter>("acm auto orienter",
                                  {"No ACM device associated with the orientation process.",
                                   "The channel's measurement is invalid for reflection measurements.",
                                   "The ACM exposes no port that supports both Short and Load.", sharedReply,
                                   "No VNA port produced a usable signal during orientation.",
                                   "Orientation could not map every requested port.",
                                   "Orientation produced an ambiguous VNA/ACM port mapping.",
                                   "The orientation process was canceled."}),
        category<AcmCalibrationKitPool>("acm calibration kit pool",
                                        {"No ACM device associated with the calibration kit.",
                                         "The ACM device has incorrect characterization data for the specified index.",
                                         "The ACM device has no available port states.",
                                         "The request data is incomplete.", "The request is canceled."}),
        category<AcmCalibrationProcess>(
            "acm calibration process",
            {"No ACM device associated with the calibration process.",
             "No VNA device associated with the calibration process.",
             "No channel associated with the calibration process.", "The ACM device calibration kit is not configured.",
             sharedReply, "Failed to choose the calibration type.", "Failed to create the measurement.",
             "Failed to create the corrector.", "The channel's measurement is invalid for the requested operation.",
             sharedBusy, sharedChanged, sharedOrientation, "The selected ACM characterization slot is empty.",
             "The selected ACM characterization could not be read.",
             "The channel stimulus is outside the ACM characterization frequency range."}),
        category<AcmCharacterizationProcess>(
            "acm characterization process",
            {"No ACM device associated with the characterization process.",
             "No channel associated with the characterization process.", "Only user characterizations are writable.",
             "The characterization session includes no ports.", sharedBusy, sharedReply,
             "The sweep does not satisfy the characterization limits.",
             "The sweep grid differs from the one this characterization was written on. Only a characterization of "
             "every port and pair may change it.",
             "A characterization measurement failed.", sharedChanged,
             "Failed to read the ACM temperature before writing.",
             "Failed to write the characterization into the module.", sharedOrientation,
             "The calibration of the selected VNA ports does not cover this connection."}),
        category<AcmCharacterizationSession>(
            "acm characterization session",
            {"The session path set contains no ports and no thru pairs.",
             "The sweep cannot be represented as a characterization grid.",
             "The sweep has more segments than the characterization limits allow.", "The sweep frequency span is zero.",
             "The sweep has more points than the characterization limits allow.",
             "A thru-only session requires an already written characterization header.",
             "The sweep grid differs from the existing characterization header.",
             "The session has no measurement steps to run.",
             "Not every measurement step of the session has been submitted.",
             "The measurement step index is out of range.",
             "The submitted values count does not match the step parameters.",
             "A submitted values table does not match the session point count."}),
        category<AutomationCalibration>(
            "automation calibration",
            {"Invalid channel index.", "Invalid port index.", "Invalid port count for the specified calibration type.",
             "Invalid class type for the requested measurement.", "No calibration kit exists with the requested index.",
             "Cannot perform operation while a measurement is in progress.",
             "No calibration kit is associated with the calibration controller.",
             "No VNA device is associated with the calibration controller.",
             "Error terms calculation failed during the calibration process.",
             "Channel measurement is invalid for the requested operation.",
             "No suitable standard found for the requested measurement.",
             "No suitable connector found for the requested measurement.",
             "The selected subclass does not match the available standards.",
             "Calibration data is unavailable: the collection was dropped by a device, kit, or stimulus grid change.",
             "A standard the calibration method needs was not measured.",
             "The standards measured alike: the error terms cannot be solved from them."}),
        category<CalibrationController>(
            "calibration controller",
            {"Required calibration data is unavailable.", "No VNA device associated with the calibration controller.",
             "No calibration kit associated with the calibration controller.",
             "One or more port indices are invalid for the associated VNA device.",
             "Invalid port count for the selected calibration type.",
             "Invalid class type for the requested measurement.",
             "No suitable connector found for the requested measurement.",
             "No suitable standard found for the requested measurement.",
             "The selected subclass does not match the available standards.",
             "Cannot change calibration settings while a measurement is in progress.",
             "The channel's measurement is invalid for the requested operation.",
             "Error terms calculation failed during the calibration process.",
             "A standard the calibration method needs was not measured.",
             "The standards measured alike: the error terms cannot be solved from them."}),
        category<AutomationKitLibrary>(
            "automation kit library",
            {"Invalid calibration kit index (must be positive).",
             "A calibration kit with the requested index already exists.",
             "No calibration kit with the requested index exists.",
             "The calibration kit is predefined and cannot be modified.",
             "The calibration kit could not be written; it was not added.",
             "The calibration kits could not be written; the kit was not deleted."}),
        category<PowerCalibrationController>(
            "power calibration controller",
            {"Required power calibration data is unavailable.",
             "Cannot start a new measurement while one is already in progress.",
             "No VNA device associated with the calibration controller.",
             "No power sensor associated with the calibration controller.",
             "The specified port index is invalid for the current channel.",
             "The channel measurement does not support power measurement on the given port."}),
        category<ReceiverCalibrationController>(
            "receiver calibration controller",
            {"Required receiver calibration data is unavailable.",
             "Cannot start a new measurement while one is already in progress.",
             "No VNA device associated with the calibration controller.",
             "The specified port index is invalid for the current channel.",
             "The channel measurement does not support receiver measurement on the given port."}),
    };
}

} // namespace

// One test walks the whole table with EXPECT checks, so a wrong text in one category doesn't hide
// the faults of the next.
TEST(CoreErrors, EveryCategoryNamesItselfAndEveryCodeReadsItsText)
{
    // The loop variable hides the function template of the same name inside the body. The
    // temporary vector lives until the loop ends, so the reference stays valid.
    for (const Category& category : categories()) {
        SCOPED_TRACE(category.name);
        EXPECT_EQ(category.categoryName(), category.name);
        // Code 1 has a text of its own, "Unknown", distinct from the "Unrecognized" given for
        // values outside the enum.
        EXPECT_EQ(category.message(1), "Unknown error code.");
        for (std::size_t i = 0; i < category.messages.size(); ++i) {
            // Adds the code itself, not the index, to a failure's output: i = 0 is reported as 2.
            SCOPED_TRACE(i + 2);
            EXPECT_EQ(category.message(static_cast<int>(i) + 2), category.messages[i]);
        }
        EXPECT_EQ(category.message(0), "Unrecognized error code.");
        // The first value past the table: five messages cover codes 2 to 6, so 7 is asked. This
        // fails when an enumerator with its own text is added at the end of an enum but not to the
        // table here.
        EXPECT_EQ(category.message(static_cast<int>(category.messages.size()) + 2), "Unrecognized error code.");
        EXPECT_EQ(category.message(-3), "Unrecognized error code.");
    }
}

// Addresses are compared because standard error categories are equal only when they are the same
// object; two instances with the same name would make equal codes compare unequal.
TEST(CoreErrors, PublicCategoriesAreTheCodesCategories)
{
    EXPECT_EQ(&AcmAutoOrienter::errorCategory(), &make_error_code(AcmAutoOrienter::ErrorCode::Canceled).category());
    EXPECT_EQ(&CalibrationController::errorCategory(),
              &make_error_code(CalibrationController::ErrorCode::NoCalibrationKit).category());
    // The static lookup gives a C string without building an error. EXPECT_STREQ compares the
    // characters, where EXPECT_EQ would compare pointers.
    EXPECT_STREQ(AcmCharacterizationProcess::errorMessage(AcmCharacterizationProcess::ErrorCode::CharacterizationNotWritable),
                 "Only user characterizations are writable.");
    // 99 lies far beyond this category's last code, 15, so the static lookup must fall back to the
    // same text as the category does.
    EXPECT_STREQ(AcmCharacterizationProcess::errorMessage(static_cast<AcmCharacterizationProcess::ErrorCode>(99)),
                 "Unrecognized error code.");
}

// Follows one error with a nested cause through copy, move and destruction, to check that the
// cause's lifetime is tied to whichever error holds it.
TEST(CoreErrors, NestedErrorsAreCopiedWithTheirOwner)
{
    using ProcessError = AcmCalibrationProcessError;
    // An optional lets the copy be made inside the inner scope, outlive it, and be destroyed at a
    // chosen moment further down.
    std::optional<ProcessError> copy;
    {
        ProcessError outer(AcmCalibrationProcess::ErrorCode::OrientationFailed,
                           AcmAutoOrienterError(AcmAutoOrienter::ErrorCode::AmbiguousMapping));
        // Passing an lvalue selects the copy constructor. The original and its detail are
        // destroyed at the closing brace, so the checks below would read a dead object if the copy
        // had merely pointed at the original's detail.
        copy.emplace(outer);
    }
    // ASSERT, since the next line dereferences the detail and must not run without one.
    ASSERT_TRUE(copy->detail().has_value());
    EXPECT_EQ(copy->detail()->get()->message(), "Orientation produced an ambiguous VNA/ACM port mapping.");
    // The owner still reports its own text; the cause is reached through detail() and doesn't
    // replace it.
    EXPECT_EQ(copy->message(), sharedOrientation);

    // Moving out of *copy leaves the optional engaged, holding a moved-from error that still has
    // to be destroyed.
    ProcessError moved(std::move(*copy));
    EXPECT_TRUE(moved.detail().has_value());
    copy.reset(); // a moved-from error destroys cleanly

    // An error built from a code alone has an empty detail, so callers must check it before
    // dereferencing.
    EXPECT_FALSE(AcmAutoOrienterError(AcmAutoOrienter::ErrorCode::Canceled).detail().has_value());
}
