// The calibration, kit, correction, port-extension and fixture command groups in the core plug-in
// on the simulated two-port analyzer: replies and error numbers of set and query forms, what
// reaches the real objects, and a mechanical calibration measured on the bench's standards.
#include "plugin_fixture.h"

#include <dud/core/calibrationworkflow/automationcalibration.h>
#include <dud/core/calibrationworkflow/calibrationcontroller.h>
#include <dud/core/calibration/cablecorrectionsettings.h>
#include <dud/core/calibration/correctionmanager.h>
#include <dud/core/ratio/embeddeembedmanager.h>
#include <dud/core/ratio/portextensionmanager.h>
#include <dud/core/calibration/systemimpedance.h>
#include <dud/core/calkits/calibrationkit.h>
#include <dud/core/calkits/calibrationkitlibrary.h>
#include <dud/core/calkits/connectors.h>
#include <dud/core/calkits/families.h>
#include <dud/core/calkits/standards.h>
#include <dud/core/calkits/standardview.h>
#include <dud/core/ratio/ratiomeasurement.h>
#include <dud/core/remote/calibration_errors.h>
#include <dud/core/remote/registration.h>
#include <dud/core/traces/itrace.h>
#include <dud/core/traceviews/tracecollection.h>
#include <dud/core/traceviews/traceview.h>
#include <dud/core/trigger/triggercontrol.h>
#include <dud/devices/devicemanager.h>
#include <dud/devices/sim/simbench.h>
#include <dud/utils/error.h>
#include <netcalc/calibration/calibrationerrors.h>

#include <QByteArray>
#include <QDir>
#include <QSettings>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <file_size_limit.h>
#include <folder_snapshot.h>
#include <wait_until.h>

#include <cmath>
#include <limits>
#include <complex>
#include <sstream>

namespace {

using namespace dud;
using namespace dud::core;
using calibration::ClassType;

// The plug-in with its own home, so kits added by a test never reach another run.
class CalibrationCommands : public test::PluginFixture
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        qputenv("HOME", home.path().toUtf8());
        qputenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
        qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
        PluginFixture::SetUp();
        bench().setSpeedFactor(0.0);
        bench().setNoiseEnabled(false);
    }

    RatioMeasurement* ratio() const { return channel()->ratioMeasurement(); }

    // The first predefined kit of the library, by its kit index.
    int predefinedKitIndex()
    {
        std::stringstream catalog(ask("SENS:CORR:COLL:CKIT:CAT?"));
        for (std::string item; std::getline(catalog, item, ',');) {
            const int index = std::stoi(item);
            client->send("SENS:CORR:COLL:CKIT " + std::to_string(index));
            const auto* kit =
                qobject_cast<const CalibrationKitDecorator*>(plugin->automationCalibration()->kit());
            if (kit && kit->isPredefined())
                return index;
        }
        ADD_FAILURE() << "no predefined kit";
        return 0;
    }


    QTemporaryDir home;
};

TEST(CalibrationErrorNumbers, EveryCodeHasItsNumber)
{
    using Code = AutomationCalibration::ErrorCode;
    const std::pair<Code, short> table[] = {
        {Code::UnknownError, 200},
        {Code::InvalidChannelIndex, 201},
        {Code::InvalidPortIndex, 221},
        {Code::InvalidPortCount, 200},
        {Code::InvalidClassType, 200},
        {Code::InvalidKitIndex, 220},
        {Code::MeasurementInProgress, 200},
        {Code::NoCalibrationKit, 200},
        {Code::NoVnaDevice, 200},
        {Code::ErrorTermsCalculationFailed, 200},
        {Code::InvalidChannelMeasurement, 200},
        {Code::NoSuitableStandard, 200},
        {Code::NoSuitableConnector, 200},
        {Code::SubclassMismatch, 225},
        {Code::CalibrationDataUnavailable, 240},
        // The solver's failures that the text tells apart.
        {Code::CalibrationIncomplete, 200},
        {Code::StandardsAlike, 200},
    };
    for (const auto& [code, number] : table) {
        SCOPED_TRACE(static_cast<int>(code));
        try {
            throwOnAutomationCalibrationError(std::unexpected(AutomationCalibration::Error(code)));
            ADD_FAILURE() << "no error";
        } catch (const automation::AutomationError& error) {
            EXPECT_EQ(error.code(), number);
        }
    }
    const QFuture<void> ready = QtFuture::makeReadyFuture();
    EXPECT_TRUE(throwOnAutomationCalibrationError(ready).isFinished());
}

// A failed calculation keeps its number; where the solver gave its reason, the reply carries it
// after the code's text, as the window shows it (a sign the sweep cannot tell says how to tell it).
TEST(CalibrationErrorNumbers, FailedCalculationCarriesTheSolversReason)
{
    struct Reason : utils::ErrorBase
    {
        std::string message() const override
        {
            return calibration::calibrationErrorText(calibration::ThruSignAmbiguous).toStdString();
        }
    };
    using Controller = CalibrationController::ErrorCode;
    using Code = AutomationCalibration::ErrorCode;
    using Reply = std::pair<short, std::string>;
    const auto replyOf = [](const AutomationCalibration::Error& error) {
        try {
            throwOnAutomationCalibrationError(std::unexpected(error));
        } catch (const automation::AutomationError& thrown) {
            return Reply(thrown.code(), std::string(thrown.detail()));
        }
        ADD_FAILURE() << "no error";
        return Reply();
    };
    const CalibrationController::Error solver(Controller::ErrorTermsCalculationFailed, Reason());
    EXPECT_EQ(replyOf(AutomationCalibration::Error(Code::ErrorTermsCalculationFailed, solver)),
              Reply(200, "the unknown thru's transmission cannot be told from its negative over this sweep: "
                         "start the sweep at a lower frequency, or set the ports' connector types (coaxial "
                         "or waveguide) where they are not set"));
    // The other refusals of the unknown thru's sign say what to change as well: more points over the
    // same band, or the ports' connector types.
    struct Refusal : utils::ErrorBase
    {
        explicit Refusal(calibration::CalibrationErrors e) : error(e) {}
        calibration::CalibrationErrors error;
        std::string message() const override { return calibration::calibrationErrorText(error).toStdString(); }
    };
    const std::pair<calibration::CalibrationErrors, const char*> refusals[] = {
        {calibration::ThruTurnsTooFast, "the unknown thru's transmission turns too far between neighbouring "
                                        "points for its sign to be told: sweep more points over the same band"},
        {calibration::ThruMediumMisfit, "the unknown thru's phase does not fit the ports' connector types: check "
                                        "the ports' connector types (coaxial or waveguide)"},
    };
    for (const auto& [error, text] : refusals) {
        const CalibrationController::Error cause(Controller::ErrorTermsCalculationFailed, Refusal(error));
        EXPECT_EQ(replyOf(AutomationCalibration::Error(Code::ErrorTermsCalculationFailed, cause)), Reply(200, text));
    }
    // Without a reason the code alone, as before.
    EXPECT_EQ(replyOf(AutomationCalibration::Error(Code::ErrorTermsCalculationFailed)), Reply(200, ""));
    EXPECT_EQ(replyOf(AutomationCalibration::Error(
                  Code::ErrorTermsCalculationFailed,
                  CalibrationController::Error(Controller::ErrorTermsCalculationFailed))),
              Reply(200, ""));
}

TEST_F(CalibrationCommands, EveryGroupRegistersItsHeaders)
{
    expectGroupsRegistered({
        {&registerCalibrationCommands, 17, "SENS2:CORR:COLL:ACQ:SUBC?"},
        {&registerCalibrationKitsCommands, 55, "SENS:CORR:COLL:CKIT:STAN3:CONN2:TYPE?"},
        {&registerCorrectionCommands, 19, "SENS:CORR:PORT2:IMP:INP:MAGN?"},
        {&registerDeembeddingCommands, 10, "CALC:FSIM:SEND:PMC:PORT2:USER:FIL"},
        {&registerPortExtensionCommands, 12, "SENS:CORR:EXT:PORT2:INCL2:STAT?"},
    });
}

TEST_F(CalibrationCommands, KitsAreAddedEditedAndRemovedByKitIndex)
{
    // Nothing selected at start: kit commands fail, the catalogue answers.
    run({
        {"SENS:CORR:COLL:CKIT?", "0", {}},
        {"SENS:CORR:COLL:CKIT:LAB?", "", {200}},
        {"SENS:CORR:COLL:CKIT:STAN:COUN?", "", {200}},
    });
    const std::string catalog = ask("SENS:CORR:COLL:CKIT:CAT?");
    ASSERT_FALSE(catalog.empty());
    run({
        {"SENS:CORR:COLL:CKIT:ADD 0", "", {220}},
        {"SENS:CORR:COLL:CKIT:ADD -3", "", {220}},
        {"SENS:CORR:COLL:CKIT:ADD ON", "", {-104}},
        {"SENS:CORR:COLL:CKIT:CAT?", catalog.c_str(), {}},
        {"SENS:CORR:COLL:CKIT:ADD 40;:SENS:CORR:COLL:CKIT?", "40", {}},
        {"SENS:CORR:COLL:CKIT:ADD 40", "", {220}},
        {"SENS:CORR:COLL:CKIT:STAN:COUN?", "0", {}},
        {"SENS:CORR:COLL:CKIT:CONN?", "", {}},
        {"SENS:CORR:COLL:CKIT:ADD 1234567", "", {}},
        {"SENS:CORR:COLL:CKIT:CAT?", (catalog + ",40,1234567").c_str(), {}},
        {"SENS:CORR:COLL:CKIT 40", "", {}},
        // Texts: an empty label keeps the name; quotes inside come back doubled.
        {"SENS:CORR:COLL:CKIT:LAB \"Bench kit\";LAB?", "\"Bench kit\"", {}},
        {"SENS:CORR:COLL:CKIT:LAB \"\";LAB?", "\"Bench kit\"", {}},
        {"SENS:CORR:COLL:CKIT:DESC 'say \"hi\"';DESC?", "\"say \"\"hi\"\"\"", {}},
        {"SENS:CORR:COLL:CKIT:MAN \"Lab\";MAN?", "\"Lab\"", {}},
        // The list of standards.
        {"SENS:CORR:COLL:CKIT:STAN:COUN 1025", "", {220}},
        {"SENS:CORR:COLL:CKIT:STAN:COUN -1", "", {220}},
        {"SENS:CORR:COLL:CKIT:STAN:COUN 3;COUN?", "3", {}},
        {"SENS:CORR:COLL:CKIT:STAN:DEL 0", "", {220}},
        {"SENS:CORR:COLL:CKIT:STAN:DEL 4", "", {220}},
        {"SENS:CORR:COLL:CKIT:STAN:ADD;COUN?", "4", {}},
        {"SENS:CORR:COLL:CKIT:STAN:DEL 4;COUN?", "3", {}},
        {"SENS:CORR:COLL:CKIT:STAN1:LAB?", "\"Open\"", {}},
        {"SENS:CORR:COLL:CKIT:STAN99:TYPE?", "NONE", {}},
        {"SENS:CORR:COLL:CKIT:STAN99:LAB?", "", {220}},
    });
    // Added standards get unique names.
    EXPECT_NE(ask("SENS:CORR:COLL:CKIT:STAN2:LAB?"), "\"Open\"");
    EXPECT_EQ(plugin->automationCalibration()->kit()->meta()->name(), "Bench kit");
    EXPECT_EQ(plugin->automationCalibration()->kit()->standards()->size(), 3);

    // The selected kit deleted: kit commands fail until another is selected.
    run({
        {"SENS:CORR:COLL:CKIT:DEL 40", "", {}},
        {"SENS:CORR:COLL:CKIT?", "0", {}},
        {"SENS:CORR:COLL:CKIT:LAB?", "", {200}},
        {"SENS:CORR:COLL:CKIT:DEL 40", "", {220}},
        {"SENS:CORR:COLL:CKIT:CAT?", (catalog + ",1234567").c_str(), {}},
    });

    // A predefined kit answers queries and refuses every change before anything else.
    const int predefined = predefinedKitIndex();
    const std::string select = "SENS:CORR:COLL:CKIT " + std::to_string(predefined);
    const std::string label = ask(select + ";:SENS:CORR:COLL:CKIT:LAB?");
    const std::string count = ask("SENS:CORR:COLL:CKIT:STAN:COUN?");
    run({
        {"SENS:CORR:COLL:CKIT:LAB \"x\"", "", {225}},
        {"SENS:CORR:COLL:CKIT:DESC \"x\"", "", {225}},
        {"SENS:CORR:COLL:CKIT:STAN:COUN 0", "", {225}},
        {"SENS:CORR:COLL:CKIT:STAN:ADD", "", {225}},
        {"SENS:CORR:COLL:CKIT:STAN:DEL 1", "", {225}},
        {"SENS:CORR:COLL:CKIT:STAN1:LAB \"x\"", "", {225}},
        {"SENS:CORR:COLL:CKIT:STAN1:TYPE SHORT", "", {225}},
        {"SENS:CORR:COLL:CKIT:STAN1:C0 1", "", {225}},
        {"SENS:CORR:COLL:CKIT:STAN1:CONN \"whatever\"", "", {225}},
        {"SENS:CORR:COLL:CKIT:STAN1:CONN:GEND MALE", "", {225}},
        {("SENS:CORR:COLL:CKIT:DEL " + std::to_string(predefined)).c_str(), "", {225}},
        {"SENS:CORR:COLL:CKIT:LAB?", label.c_str(), {}},
        {"SENS:CORR:COLL:CKIT:STAN:COUN?", count.c_str(), {}},
    });
    EXPECT_NE(ask("SENS:CORR:COLL:CKIT:CONN?"), "");
}

// A kit change that cannot be written (the disk full before the first byte or part-way) answers the
// client that made it with "Mass storage error" and why, as the window says it; the kit files stay
// as they were (a kit added is not added), and the next change, with room on the disk, writes them all.
TEST_F(CalibrationCommands, KitChangesThatCannotBeWrittenAnswerAnError)
{
    client->send("SENS:CORR:COLL:CKIT:ADD 42;:SENS:CORR:COLL:CKIT 42;:SENS:CORR:COLL:CKIT:STAN:COUN 2");
    ASSERT_EQ(client->errors(), std::vector<int>{});
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
                           QStringLiteral("/calibration_kits");
    const auto before = dud::test::folderSnapshot(folder);
    ASSERT_TRUE(before.count("000000.ckit"));
    const auto kitSize = static_cast<rlim_t>(before.at("000000.ckit").size());
    const std::string longer(kitSize * 2, 'd');
    for (const rlim_t limit : {rlim_t(0), kitSize / 2}) {
        SCOPED_TRACE(::testing::Message() << "limit " << limit);
        plugin->notificationCenter()->dismiss(QStringLiteral("file-save-failed"));
        {
            const dud::test::FileSizeLimit full(limit);
            ASSERT_TRUE(full.isSet());
            client->send("SENS:CORR:COLL:CKIT:DESC \"" + longer + std::to_string(limit) + "\"");
        }
        EXPECT_EQ(ask("SYST:ERR?"), "-250, \"Mass storage error;The disk is full\"");
        EXPECT_EQ(ask("SYST:ERR?"), "0, \"No error\"");
        EXPECT_TRUE(plugin->notificationCenter()
                        ->notificationData(QStringLiteral("file-save-failed"))
                        .value("message")
                        .toString()
                        .contains(QStringLiteral("disk is full")));
        EXPECT_EQ(dud::test::folderSnapshot(folder), before);
    }
    // A kit added that cannot be written is not added: the catalogue and the selection stay as they were.
    const std::string catalogue = ask("SENS:CORR:COLL:CKIT:CAT?");
    for (const rlim_t limit : {rlim_t(0), kitSize / 2}) {
        SCOPED_TRACE(::testing::Message() << "adding at limit " << limit);
        {
            const dud::test::FileSizeLimit full(limit);
            ASSERT_TRUE(full.isSet());
            client->send("SENS:CORR:COLL:CKIT:ADD 43");
        }
        EXPECT_EQ(ask("SYST:ERR?"), "-250, \"Mass storage error;The disk is full\"");
        EXPECT_EQ(ask("SYST:ERR?"), "0, \"No error\"");
        EXPECT_EQ(ask("SENS:CORR:COLL:CKIT:CAT?"), catalogue);
        EXPECT_EQ(ask("SENS:CORR:COLL:CKIT?"), "42");
        EXPECT_EQ(dud::test::folderSnapshot(folder), before);
    }
    client->send("SENS:CORR:COLL:CKIT:LAB \"Written\"");
    EXPECT_EQ(client->errors(), std::vector<int>{});
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    ConnectorCollection connectors;
    ConnectorController connectorsOnDisk(&connectors, data, nullptr);
    CalibrationKitLibrary written(&connectors, data, nullptr);
    ASSERT_NE(written.kits()->kitByIndex(42), nullptr);
    EXPECT_EQ(written.kits()->kitByIndex(42)->meta()->name(), "Written");
    EXPECT_EQ(written.kits()->kitByIndex(42)->meta()->description().toStdString(),
              longer + std::to_string(kitSize / 2));
}

TEST_F(CalibrationCommands, StandardDefinitionsFollowTheirTypes)
{
    client->send("SENS:CORR:COLL:CKIT:ADD 41;:SENS:CORR:COLL:CKIT:STAN:COUN 3");
    ASSERT_EQ(client->errors(), std::vector<int>{});
    run({
        // The type keyword is compared exactly.
        {"SENS:CORR:COLL:CKIT:STAN1:TYPE?", "OPEN", {}},
        {"SENS:CORR:COLL:CKIT:STAN1:TYPE open", "", {216}},
        {"SENS:CORR:COLL:CKIT:STAN1:TYPE OPENER", "", {216}},
        {"SENS:CORR:COLL:CKIT:STAN1:TYPE LINE", "", {216}},
        {"SENS:CORR:COLL:CKIT:STAN1:TYPE NONE", "", {220}},
        {"SENS:CORR:COLL:CKIT:STAN9:TYPE OPEN", "", {220}},
        {"SENS:CORR:COLL:CKIT:STAN1:TYPE?", "OPEN", {}},
        // An open's coefficients and offset.
        {"SENS:CORR:COLL:CKIT:STAN1:C0 1E-14;C0?", "+1.0000000000E-14", {}},
        {"SENS:CORR:COLL:CKIT:STAN1:C3 -2.5e-45;C3?", "-2.5000000000E-45", {}},
        {"SENS:CORR:COLL:CKIT:STAN1:C1 INF", "", {-222}},
        {"SENS:CORR:COLL:CKIT:STAN1:C1 NAN", "", {-222}},
        {"SENS:CORR:COLL:CKIT:STAN1:C1 abc", "", {-104}},
        {"SENS:CORR:COLL:CKIT:STAN1:C1?", "+0.0000000000E+00", {}},
        {"SENS:CORR:COLL:CKIT:STAN1:DEL 3e-11;DEL?", "+3.0000000000E-11", {}},
        {"SENS:CORR:COLL:CKIT:STAN1:Z0 75;Z0?", "+7.5000000000E+01", {}},
        {"SENS:CORR:COLL:CKIT:STAN1:LOSS 1e9;LOSS?", "+1.0000000000E+09", {}},
        {"SENS:CORR:COLL:CKIT:STAN1:L0?", "", {225}},
        {"SENS:CORR:COLL:CKIT:STAN1:ARB?", "", {225}},
        // The frequency limits move together and stay in the permitted span.
        {"SENS:CORR:COLL:CKIT:STAN1:FMAX 5e9;FMIN 1e9;FMIN?;FMAX?",
         "+1.0000000000E+09;+5.0000000000E+09",
         {}},
        {"SENS:CORR:COLL:CKIT:STAN1:FMIN 8e9;FMIN?;FMAX?", "+8.0000000000E+09;+8.0000000000E+09", {}},
        {"SENS:CORR:COLL:CKIT:STAN1:FMIN -1;FMIN?", "+0.0000000000E+00", {}},
        // A short.
        {"SENS:CORR:COLL:CKIT:STAN2:TYPE SHORt;TYPE?", "SHOR", {}},
        {"SENS:CORR:COLL:CKIT:STAN2:L0 1e-12;L0?", "+1.0000000000E-12", {}},
        {"SENS:CORR:COLL:CKIT:STAN2:C0?", "", {225}},
        // An arbitrary load: resistance, a coaxial offset, no capacitance.
        {"SENS:CORR:COLL:CKIT:STAN3:TYPE ARBI;TYPE?", "ARBI", {}},
        {"SENS:CORR:COLL:CKIT:STAN3:ARB 75;ARB?", "+7.5000000000E+01", {}},
        {"SENS:CORR:COLL:CKIT:STAN3:C0?", "", {225}},
        {"SENS:CORR:COLL:CKIT:STAN3:Z0?", "+5.0000000000E+01", {}},
        // Loads: the matched and sliding ones have no offset.
        {"SENS:CORR:COLL:CKIT:STAN3:TYPE LOAD;TYPE?", "LOAD", {}},
        {"SENS:CORR:COLL:CKIT:STAN3:DEL?", "", {225}},
        {"SENS:CORR:COLL:CKIT:STAN3:TYPE SLID;TYPE?", "SLID", {}},
        {"SENS:CORR:COLL:CKIT:STAN3:Z0?", "", {225}},
        // Data-based standards: a load keeps its type, a thru reads UTHR; no frequency setter.
        {"SENS:CORR:COLL:CKIT:STAN3:TYPE DATA;TYPE?", "DATA", {}},
        {"SENS:CORR:COLL:CKIT:STAN3:FMIN 1e9", "", {225}},
        {"SENS:CORR:COLL:CKIT:STAN2:TYPE THRU;TYPE?", "THRU", {}},
        {"SENS:CORR:COLL:CKIT:STAN2:DEL 1e-10;DEL?", "+1.0000000000E-10", {}},
        {"SENS:CORR:COLL:CKIT:STAN2:TYPE DATA;TYPE?", "UTHR", {}},
        {"SENS:CORR:COLL:CKIT:STAN2:TYPE UTHR;TYPE?", "UTHR", {}},
        // Names are unique within the kit.
        {"SENS:CORR:COLL:CKIT:STAN1:LAB \"Open A\";LAB?", "\"Open A\"", {}},
    });
    const std::string second = ask("SENS:CORR:COLL:CKIT:STAN2:LAB \"Open A\";LAB?");
    EXPECT_NE(second, "\"Open A\"");
    EXPECT_EQ(plugin->automationCalibration()->kit()->standards()->size(), 3);
    // A changed type rebuilt the open with default values.
    client->send("SENS:CORR:COLL:CKIT:STAN1:TYPE SHORT;TYPE OPEN");
    EXPECT_EQ(ask("SENS:CORR:COLL:CKIT:STAN1:C0?"), "+0.0000000000E+00");
}

TEST_F(CalibrationCommands, StandardConnectorsAreChosenByName)
{
    client->send("SENS:CORR:COLL:CKIT:ADD 42;:SENS:CORR:COLL:CKIT:STAN:COUN 2;"
                 ":SENS:CORR:COLL:CKIT:STAN2:TYPE THRU");
    ASSERT_EQ(client->errors(), std::vector<int>{});
    // The catalogue of an open lists coaxial connectors, each accepted by the type setter.
    const std::string catalog = ask("SENS:CORR:COLL:CKIT:STAN1:CONN:CAT?");
    ASSERT_FALSE(catalog.empty());
    std::vector<std::string> names;
    std::stringstream list(catalog);
    for (std::string item; std::getline(list, item, ',');)
        names.push_back(item);
    ASSERT_GE(names.size(), 2u);
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        client->send("SENS:CORR:COLL:CKIT:STAN1:CONN " + name);
        if (client->errors() == std::vector<int>{}) {
            EXPECT_EQ(ask("SENS:CORR:COLL:CKIT:STAN1:CONN?"), name);
        }
    }
    // Letter case, blanks and non-ASCII characters do not matter.
    const std::string bare = names[1].substr(1, names[1].size() - 2);
    std::string spaced = "  ";
    for (const char c : bare)
        spaced += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    client->send("SENS:CORR:COLL:CKIT:STAN1:CONN \"" + spaced + " \"");
    EXPECT_EQ(client->errors(), std::vector<int>{});
    EXPECT_EQ(ask("SENS:CORR:COLL:CKIT:STAN1:CONN?"), names[1]);

    run({
        {"SENS:CORR:COLL:CKIT:STAN1:CONN \"no such connector\"", "", {220}},
        {"SENS:CORR:COLL:CKIT:STAN1:CONN2?", "", {225}},
        {"SENS:CORR:COLL:CKIT:STAN1:CONN2 \"x\"", "", {220}},
        {"SENS:CORR:COLL:CKIT:STAN2:CONN3?", "", {225}},
        {"SENS:CORR:COLL:CKIT:STAN3:CONN?", "", {220}},
        {"SENS:CORR:COLL:CKIT:STAN1:CONN:GEND F", "", {-220}},
        {"SENS:CORR:COLL:CKIT:STAN1:CONN:GEND MAL", "", {-220}},
    });
    // Genders in every form the keyword table allows.
    const QList<ConnectorEnums::Gender> allowed =
        qobject_cast<IOnePortStandard*>((*plugin->automationCalibration()->kit()->standards())[0]->standard())
            ->connector()
            ->availableGenders();
    struct GenderCase
    {
        const char* keyword;
        ConnectorEnums::Gender gender;
        const char* reply;
    };
    const GenderCase genders[] = {{"MALE", ConnectorEnums::Gender::Male, "MALE"},
                                  {"fem", ConnectorEnums::Gender::Female, "FEM"},
                                  {"Female", ConnectorEnums::Gender::Female, "FEM"},
                                  {"none", ConnectorEnums::Gender::None, "NONE"}};
    for (const GenderCase& g : genders) {
        SCOPED_TRACE(g.keyword);
        client->send(std::string("SENS:CORR:COLL:CKIT:STAN1:CONN:GEND ") + g.keyword);
        if (allowed.contains(g.gender)) {
            EXPECT_EQ(client->errors(), std::vector<int>{});
            EXPECT_EQ(ask("SENS:CORR:COLL:CKIT:STAN1:CONN1:GEND?"), g.reply);
        } else {
            EXPECT_EQ(client->errors(), std::vector<int>{225});
        }
    }

    // One specification serves both ends of a thru.
    client->send("SENS:CORR:COLL:CKIT:STAN2:CONN2 " + names[0]);
    EXPECT_EQ(client->errors(), std::vector<int>{});
    EXPECT_EQ(ask("SENS:CORR:COLL:CKIT:STAN2:CONN1?"), names[0]);
    EXPECT_EQ(ask("SENS:CORR:COLL:CKIT:STAN2:CONN2?"), names[0]);
    // The kit lists the connectors its standards use.
    EXPECT_NE(ask("SENS:CORR:COLL:CKIT:CONN?").find(names[0]), std::string::npos);
}

TEST_F(CalibrationCommands, CorrectionSwitchesImpedanceAndCableCorrection)
{
    SystemImpedanceController* impedance = plugin->systemImpedanceController();
    CableCorrectionSettings* cable = channel()->cableCorrectionSettings();
    run({
        {"SENS:CORR:STAT OFF;STAT?", "0", {}},
        {"SENS1:CORR:STAT ON;STAT?", "1", {}},
        {"SENS:SYST:CORR:STAT OFF;STAT?", "0", {}},
        {"SENS:SYST:CORR:STAT ON;STAT?", "1", {}},
        {"SENS9:CORR:STAT ON", "", {201}},
        {"SENS9:CORR:STAT?", "", {201}},
        {"SENS:CORR:STAT MAYBE", "", {-220}},
        {"SENS:CORR:CLE", "", {}},
        // The analyzer's ports: every port, one port, and the controller's limits.
        {"SENS:CORR:IMP 75;IMP?", "+7.5000000000E+01", {}},
        {"SENS:CORR:PORT2:IMP?", "+7.5000000000E+01", {}},
        {"SENS7:CORR:IMP?", "+7.5000000000E+01", {}},
        {"SENS:CORR:PORT3:IMP 50", "", {221}},
        {"SENS:CORR:PORT5:IMP?", "", {221}},
        {"SENS:CORR:PORT1:IMP 0;IMP?", "+1.0000000000E-03", {}},
        {"SENS:CORR:PORT1:IMP 5000;IMP?", "+1.0000000000E+03", {}},
        {"SENS:CORR:PORT1:IMP NAN", "", {-222}},
        {"SENS:CORR:PORT1:IMP?", "+1.0000000000E+03", {}},
        {"SENS:CORR:IMP:SEL:AUTO OFF;AUTO?", "0", {}},
        {"SENS:CORR:IMP:INP:SEL:AUTO ON;AUTO?", "1", {}},
        // Cable correction with its limits.
        {"SENS:CORR:TRAN:TIME:RVEL 2;RVEL?", "+1.0000000000E+00", {}},
        {"SENS:CORR:TRAN:TIME:RVEL 0.001;RVEL?", "+1.0000000000E-02", {}},
        {"SENS:CORR:TRAN:TIME:RVEL 0.66;RVEL?", "+6.6000000000E-01", {}},
        {"SENS:CORR:TRAN:TIME:FREQ 2e12;FREQ?", "+1.0000000000E+12", {}},
        {"SENS:CORR:TRAN:TIME:FREQ 3e9;FREQ?", "+3.0000000000E+09", {}},
        {"SENS:CORR:TRAN:TIME:LOSS -5;LOSS?", "+0.0000000000E+00", {}},
        {"SENS:CORR:TRAN:TIME:LOSS 300;LOSS?", "+2.0000000000E+02", {}},
        {"SENS:CORR:TRAN:TIME:LOSS INF", "", {-222}},
        {"SENS:CORR:TRAN:TIME:STAT ON;STAT?", "1", {}},
        {"SENS9:CORR:TRAN:TIME:STAT?", "", {201}},
    });
    EXPECT_TRUE(ratio()->isUserCorrectionEnabled());
    EXPECT_EQ(impedance->impedance(0), std::complex<double>(1000.0, 0.0));
    EXPECT_EQ(impedance->impedance(1), std::complex<double>(75.0, 0.0));
    EXPECT_DOUBLE_EQ(cable->velocityFactor(), 0.66);
    EXPECT_DOUBLE_EQ(cable->frequency(), 3e9);
    EXPECT_DOUBLE_EQ(cable->loss(), 200.0);
    EXPECT_TRUE(cable->isEnabled());
}

TEST_F(CalibrationCommands, PortExtensionTermsAndLimits)
{
    using Mode = portextension::LossCompensationMode;
    PortExtensionManager* manager = ratio()->portExtensionManager();
    struct Case
    {
        const char* message;
        const char* replies;
        std::vector<int> errors;
        Mode mode; // of port 1 afterwards
    };
    const Case cases[] = {
        {"SENS:CORR:EXT:PORT1:INCL2 ON;INCL1?;INCL2?", "1;1", {}, Mode::Loss2},
        {"SENS:CORR:EXT:PORT1:INCL1 ON;INCL2?", "1", {}, Mode::Loss2},
        {"SENS:CORR:EXT:PORT1:INCL2 OFF;INCL1?;INCL2?", "1;0", {}, Mode::Loss1},
        {"SENS:CORR:EXT:PORT1:INCL1 OFF;INCL1?;INCL2?", "0;0", {}, Mode::None},
        {"SENS:CORR:EXT:PORT1:INCL2 OFF;INCL2?", "0", {}, Mode::None},
        {"SENS:CORR:EXT:PORT1:INCL ON;INCL1?;INCL2?", "1;0", {}, Mode::Loss1},
        {"SENS:CORR:EXT:PORT1:INCL3 ON", "", {-222}, Mode::Loss1},
        {"SENS:CORR:EXT:PORT5:INCL3 ON", "", {221}, Mode::Loss1},
        {"SENS9:CORR:EXT:PORT1:INCL2 ON", "", {201}, Mode::Loss1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(ask(c.message), c.replies);
        EXPECT_EQ(client->errors(), c.errors);
        EXPECT_EQ(manager->lossCompensationMode(0), c.mode);
    }
    run({
        {"SENS:CORR:EXT ON;EXT?", "1", {}},
        {"SENS:CORR:EXT:STAT OFF;STAT?", "0", {}},
        {"SENS:CORR:EXT:PORT2:TIME 1e-9;TIME?", "+1.0000000000E-09", {}},
        {"SENS:CORR:EXT:PORT1:FREQ1 1e9;FREQ1?", "+1.0000000000E+09", {}},
        {"SENS:CORR:EXT:PORT1:FREQ2 2e9;FREQ2?", "+2.0000000000E+09", {}},
        {"SENS:CORR:EXT:PORT1:LOSS 0.5;LOSS1?", "+5.0000000000E-01", {}},
        {"SENS:CORR:EXT:PORT1:LOSS2 -0.25;LOSS2?", "-2.5000000000E-01", {}},
        {"SENS:CORR:EXT:PORT1:LDC 250;LDC?", "+2.0000000000E+02", {}},
        {"SENS:CORR:EXT:PORT1:LDC -300;LDC?", "-2.0000000000E+02", {}},
        {"SENS:CORR:EXT:PORT1:LOSS3 1", "", {-222}},
        {"SENS:CORR:EXT:PORT1:FREQ3?", "", {-222}},
        {"SENS:CORR:EXT:PORT5:LOSS3 1", "", {221}},
        {"SENS:CORR:EXT:PORT3:TIME 1", "", {221}},
        {"SENS:CORR:EXT:PORT3:LDC?", "", {221}},
        {"SENS:CORR:EXT:PORT1:TIME INF", "", {-222}},
        {"SENS9:CORR:EXT?", "", {201}},
    });
    EXPECT_DOUBLE_EQ(manager->delay(1), 1e-9);
    EXPECT_DOUBLE_EQ(manager->freq2(0), 2e9);
    EXPECT_DOUBLE_EQ(manager->loss1(0), 0.5);
    EXPECT_DOUBLE_EQ(manager->lossAtDc(0), -200.0);
    EXPECT_DOUBLE_EQ(manager->delay(0), 0.0);
}

// A two-port Touchstone file of an attenuating, matched fixture over the analyzer's range.
void writeFixture(const QString& path, int ports)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    QByteArray text = "# Hz S RI R 50\n";
    for (int i = 0; i <= 20; ++i) {
        text += QByteArray::number(1e6 + i * 1e9, 'g', 12);
        for (int v = 0; v < ports * ports; ++v)
            text += (v == 1 || v == 2) ? " 0.5 0" : " 0 0";
        text += '\n';
    }
    file.write(text);
}

TEST_F(CalibrationCommands, FixturesLoadOnlyUsableNetworks)
{
    QTemporaryDir files;
    const QString fixture = files.filePath("fixture.s2p");
    const QString onePort = files.filePath("one.s1p");
    writeFixture(fixture, 2);
    writeFixture(onePort, 1);
    EmbedDeembedManager* deembedding = ratio()->deembeddingManager();
    EmbedDeembedManager* embedding = ratio()->embeddingManager();
    const std::string load = "CALC:FSIM:SEND:DEEM:PORT1:USER:FIL ";
    run({
        {"CALC:FSIM:SEND:DEEM:STAT?", "0", {}},
        {"CALC:FSIM:SEND:DEEM:PORT1:STAT ON;STAT?", "1", {}},
        {"CALC:FSIM:SEND:DEEM:PORT2:STAT?", "0", {}},
        {"CALC:FSIM:SEND:DEEM:PORT3:STAT?", "", {221}},
        {"CALC9:FSIM:SEND:DEEM:PORT3:STAT ON", "", {221}},
        {"CALC9:FSIM:SEND:DEEM:PORT1:STAT ON", "", {201}},
        {"CALC:FSIM:SEND:PMC:PORT1:STAT?", "0", {}},
        // What cannot be used leaves the port as it was and is an execution error.
        {(load + "\"" + files.filePath("missing.s2p").toStdString() + "\"").c_str(), "", {-200}},
        {(load + "\"" + onePort.toStdString() + "\"").c_str(), "", {-200}},
        {(load + "\"\"").c_str(), "", {-200}},
        {"CALC:FSIM:SEND:DEEM:PORT3:USER:FIL \"x\"", "", {221}},
    });
    EXPECT_EQ(deembedding->get(0, EmbedDeembedManager::UserFile).toString(), QString());
    run({
        {(load + "\"" + fixture.toStdString() + "\"").c_str(), "", {}},
        {"CALC:FSIM:SEND:DEEM:STAT ON;STAT?", "1", {}},
        {"CALC:FSIM:SEND:PMC:STAT?", "0", {}},
    });
    EXPECT_EQ(deembedding->get(0, EmbedDeembedManager::UserFile).toString(), fixture);
    EXPECT_TRUE(deembedding->isEnabled());
    EXPECT_FALSE(embedding->isEnabled());
    EXPECT_FALSE(embedding->isEnabledPort(0));
    EXPECT_EQ(embedding->get(0, EmbedDeembedManager::UserFile).toString(), QString());
    // A later unusable file keeps the fixture that was taken.
    client->send(load + "\"" + onePort.toStdString() + "\"");
    EXPECT_EQ(client->errors(), std::vector<int>{-200});
    EXPECT_EQ(deembedding->get(0, EmbedDeembedManager::UserFile).toString(), fixture);
    run({
        {"CALC:FSIM:SEND:PMC:PORT2:STAT ON;STAT?", "1", {}},
        {("CALC:FSIM:SEND:PMC:PORT2:USER:FIL \"" + fixture.toStdString() + "\"").c_str(), "", {}},
        {"CALC:FSIM:SEND:PMC:STAT ON;STAT?", "1", {}},
    });
    EXPECT_EQ(embedding->get(1, EmbedDeembedManager::UserFile).toString(), fixture);
    EXPECT_EQ(deembedding->get(1, EmbedDeembedManager::UserFile).toString(), QString());

    // A file that takes long to read (here 32 MiB of blank lines) is read off the thread that serves
    // every client: another client is answered meanwhile; the file is then refused.
    const QString blankLines = files.filePath("blank.s2p");
    {
        QFile file(blankLines);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(QByteArray(32 << 20, '\n')), 32 << 20);
    }
    QFuture<void> loading = start(load + "\"" + blankLines.toStdString() + "\"");
    dud::test::FakeClient other(plugin->automationControl()->commands());
    EXPECT_NE(other.ask("*IDN?").find("hb6382"), std::string::npos);
    EXPECT_FALSE(loading.isFinished()) << "the other client was answered only after the file was read";
    ASSERT_TRUE(dud::test::waitForFinished(loading));
    EXPECT_EQ(errorOf(loading), -200);
    EXPECT_EQ(deembedding->get(0, EmbedDeembedManager::UserFile).toString(), fixture);
}

// The cable correction keeps its limits whichever way a value comes: a property write of the menu,
// a channel state, a remote command. A value that is not a number changes nothing.
TEST_F(CalibrationCommands, CableCorrectionIsLimitedWhereverItsValuesComeFrom)
{
    CableCorrectionSettings* cable = channel()->cableCorrectionSettings();
    EXPECT_EQ(cable->typeName(), "Noname");
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct
    {
        const char* property;
        const char* key;
        double value;
        double expected;
    } cases[] = {
        {"velocityFactor", "velocity_factor", 5.0, 1.0},
        {"velocityFactor", "velocity_factor", 0.0, 0.01},
        {"velocityFactor", "velocity_factor", -1.0, 0.01},
        {"velocityFactor", "velocity_factor", 0.5, 0.5},
        {"velocityFactor", "velocity_factor", nan, 0.5},
        {"loss", "loss", inf, 0.0},
        {"loss", "loss", 500.0, 200.0},
        {"loss", "loss", -3.0, 0.0},
        {"loss", "loss", 2.5, 2.5},
        {"loss", "loss", nan, 2.5},
        {"loss", "loss", -inf, 2.5},
        {"frequency", "frequency", 5e12, 1e12},
        {"frequency", "frequency", -1.0, 0.0},
        {"frequency", "frequency", 2e9, 2e9},
        {"frequency", "frequency", inf, 2e9},
    };
    QTemporaryDir folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + std::to_string(c.value));
        // The menu writes the property.
        cable->setProperty(c.property, c.value);
        EXPECT_DOUBLE_EQ(cable->property(c.property).toDouble(), c.expected);
        // A channel state names the value.
        QSettings state(folder.filePath("state.ini"), QSettings::IniFormat);
        QDir dir(folder.path());
        channel()->save(state, dir);
        state.setValue(QStringLiteral("cable_correction/") + c.key, c.value);
        channel()->recall(state, dir);
        EXPECT_DOUBLE_EQ(cable->property(c.property).toDouble(), c.expected);
    }
    // A state without a type name gives "Noname".
    cable->setTypeName("RG-58");
    QSettings state(folder.filePath("state.ini"), QSettings::IniFormat);
    QDir dir(folder.path());
    channel()->save(state, dir);
    state.remove("cable_correction/type");
    channel()->recall(state, dir);
    EXPECT_EQ(cable->typeName(), "Noname");
}

// A port converted to 75 ohm: the S-parameter trace reads its impedance against 75 ohm, in the
// "Z: Reflection" conversion and in the R+jX marker of the Smith chart alike, and its name tells the
// conversion.
TEST_F(CalibrationCommands, TracesUseThePortsOutputImpedance)
{
    using Complex = std::complex<double>;
    bench().connectReflection(0, [](double f) { return Complex(0.3, 0.1 + 1e-11 * f); });
    client->send("SENS:SWE:POIN 11;:SENS:FREQ:STAR 1e9;STOP 2e9;:TRIG:SOUR BUS;:INIT:CONT ON");
    client->send("CALC1:PAR1:DEF S11;:CALC1:FSIM:SEND:ZCON:PORT1:Z0 75;:CALC1:FSIM:SEND:ZCON:STAT ON");
    ASSERT_EQ(client->errors(), std::vector<int>{});
    const auto values = [this](const std::string& query) {
        std::vector<double> list;
        std::stringstream text(ask(query));
        for (std::string item; std::getline(text, item, ',');)
            list.push_back(std::stod(item));
        return list;
    };
    const auto sweep = [this] { return ask("TRIG:SING;*OPC?") == "1"; };
    ASSERT_TRUE(sweep());
    const std::vector<double> s = values("CALC1:TRAC1:DATA:SDAT?");
    ASSERT_EQ(s.size(), 22u);
    std::vector<Complex> z;
    for (std::size_t i = 0; i < 11; ++i) {
        const Complex gamma(s[2 * i], s[2 * i + 1]);
        z.push_back(75.0 * (1.0 + gamma) / (1.0 - gamma));
    }
    TraceView* view = (*channel()->traces())[0];
    EXPECT_EQ(view->dataTrace()->traceConfigurationDisplayingName(), "S11");

    // The R+jX marker of the Smith chart, without conversion.
    client->send("CALC1:FORM SMIT;:CALC1:MARK1 ON;:CALC1:MARK1:X 1.5e9");
    ASSERT_TRUE(sweep());
    const std::vector<double> marker = values("CALC1:MARK1:Y?");
    ASSERT_EQ(marker.size(), 2u);
    EXPECT_NEAR(marker[0], z[5].real(), 1e-6 * std::abs(z[5]));
    EXPECT_NEAR(marker[1], z[5].imag(), 1e-6 * std::abs(z[5]));

    // "Z: Reflection": the real and the imaginary part of the impedance.
    client->send("CALC1:CONV ON;:CALC1:CONV:FUNC ZREF");
    ASSERT_EQ(client->errors(), std::vector<int>{});
    for (const auto& [format, part] : {std::pair{"REAL", 0}, std::pair{"IMAG", 1}}) {
        SCOPED_TRACE(format);
        client->send(std::string("CALC1:FORM ") + format);
        ASSERT_TRUE(sweep());
        const std::vector<double> formatted = values("CALC1:TRAC1:DATA:FDAT?");
        ASSERT_EQ(formatted.size(), 22u);
        for (std::size_t i = 0; i < 11; ++i) {
            const double expected = part == 0 ? z[i].real() : z[i].imag();
            EXPECT_NEAR(formatted[2 * i], expected, 1e-6 * std::abs(z[i])) << i;
        }
    }

    // The name follows the conversion.
    const struct
    {
        const char* commands;
        const char* name;
    } names[] = {
        {"CALC1:CONV:FUNC ZREF", "S11 [Zr]"},
        {"CALC1:CONV:FUNC INV", "S11 [1/S]"},
        {"CALC1:CONV OFF", "S11"},
        {"CALC1:PAR1:DEF S21;:CALC1:CONV ON;:CALC1:CONV:FUNC ZTR", "S21 [Zt]"},
    };
    for (const auto& row : names) {
        SCOPED_TRACE(row.commands);
        client->send(row.commands);
        ASSERT_EQ(client->errors(), std::vector<int>{});
        TraceView* current = (*channel()->traces())[0];
        EXPECT_TRUE(test::waitUntil(
            [&] { return current->dataTrace()->traceConfigurationDisplayingName() == row.name; }, 5000))
            << current->dataTrace()->traceConfigurationDisplayingName().toStdString();
    }
}

// The channel's S-parameters after one bus-triggered sweep: per trace (S11, S21, S12, S22) the
// largest distance from the bench's device under test.
class MechanicalCalibration : public CalibrationCommands
{
protected:
    void SetUp() override
    {
        CalibrationCommands::SetUp();
        client->send("CALC1:PAR:COUN 4;:CALC1:PAR1:DEF S11;:CALC1:PAR2:DEF S21;:CALC1:PAR3:DEF S12;"
                     ":CALC1:PAR4:DEF S22;:SENS:SWE:POIN 21;:SENS:FREQ:STAR 100e6;STOP 6e9;:TRIG:SOUR BUS");
        ASSERT_EQ(client->errors(), std::vector<int>{});
    }

    static std::vector<double> numbers(const std::string& text)
    {
        std::vector<double> values;
        std::stringstream list(text);
        for (std::string item; std::getline(list, item, ',');)
            values.push_back(std::stod(item));
        return values;
    }

    // The channel's traces: S(row, column) of the ports (counted from 0), S11, S21, S12 and S22 of a
    // two-port analyzer to begin with.
    int analyzerPorts = 2;
    std::vector<std::pair<int, int>> tracePairs{{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    // Makes the channel's traces every S-parameter among the ports (counted from 0).
    void defineTraces(const std::vector<int>& ports)
    {
        tracePairs.clear();
        for (const int column : ports)
            for (const int row : ports)
                tracePairs.emplace_back(row, column);
        std::string message = "CALC1:PAR:COUN " + std::to_string(tracePairs.size());
        for (std::size_t trace = 0; trace < tracePairs.size(); ++trace)
            message += ";:CALC1:PAR" + std::to_string(trace + 1) + ":DEF S" +
                       std::to_string(tracePairs[trace].first + 1) +
                       std::to_string(tracePairs[trace].second + 1);
        client->send(message);
        ASSERT_EQ(client->errors(), std::vector<int>{});
    }

    // The channel's traces after one bus-triggered sweep of the bench's device under test, with the
    // sweep's frequencies; empty when the sweep or a query failed.
    struct Sweep
    {
        std::vector<double> x;
        std::vector<std::vector<double>> traces;
    };
    Sweep sweepDut()
    {
        bench().connectDutEverywhere();
        if (ask("TRIG:SING;*OPC?") != "1")
            return {};
        Sweep sweep{numbers(ask("CALC1:TRAC1:DATA:XAX?")), {}};
        for (std::size_t trace = 0; trace < tracePairs.size(); ++trace) {
            sweep.traces.push_back(numbers(ask("CALC1:TRAC" + std::to_string(trace + 1) + ":DATA:SDAT?")));
            if (sweep.x.empty() || sweep.traces.back().size() != 2 * sweep.x.size())
                return {};
        }
        return sweep;
    }

    double worstDistanceFromDut()
    {
        const Sweep sweep = sweepDut();
        if (sweep.traces.empty())
            return 1e9;
        const auto model = bench().signalModel(analyzerPorts);
        double worst = 0.0;
        for (std::size_t trace = 0; trace < tracePairs.size(); ++trace) {
            const std::vector<double>& data = sweep.traces[trace];
            const auto [row, column] = tracePairs[trace];
            for (std::size_t i = 0; i < sweep.x.size(); ++i) {
                const auto dut = model.connectedNetwork(sweep.x[i]);
                const std::complex<double> measured(data[2 * i], data[2 * i + 1]);
                worst = std::max(worst, std::abs(measured - dut(row, column)));
            }
        }
        return worst;
    }

    // Connects the selected kit's own standard of that class at the port; a thru as "THRU a,b"
    // with zero-based ports a and b measures it.
    void connectStandard(ClassType classType, int port1, int port2 = -1)
    {
        const SOLTFamily* solt = plugin->automationCalibration()->kit()->classes()->solt();
        const ClassCollection* collection = classType == ClassType::Open    ? solt->reflection2()
                                            : classType == ClassType::Short ? solt->reflection1()
                                            : classType == ClassType::Load  ? solt->reflection3()
                                                                            : solt->thru();
        const IStandard* standard = collection->at(0)->standard();
        if (const auto* one = qobject_cast<const IOnePortStandard*>(standard)) {
            const vna::cstd::IOnePortDefinition* definition = one->definition();
            bench().connectReflection(port1,
                                      [definition](double f) { return definition->reflection(f, 50.0); });
        } else if (const auto* two = qobject_cast<const ITwoPortStandard*>(standard)) {
            const vna::cstd::ITwoPortDefinition* definition = two->definition();
            bench().connectThru(port1, port2, [definition](double f) {
                const vna::ScatteringPoint2d s = definition->scattering(f, 50.0);
                return std::array<std::complex<double>, 4>{s.s11, s.s21, s.s12, s.s22};
            });
        }
    }

    // A calibration with the selected module ("SOLT2 2,1"), waited for to its end: the error it ended
    // with, 0 for none.
    int calibrateWithModule(const std::string& method)
    {
        QFuture<void> running = start("SENS:CORR:COLL:ECAL:" + method);
        // A four-port module calibration sweeps many standards: minutes on a busy machine.
        if (!test::waitForFinished(running, 600000))
            return -1;
        try {
            running.waitForFinished();
        } catch (const automation::AutomationError& error) {
            ADD_FAILURE() << error.what();
        }
        return errorOf(running);
    }

    // Stores the calibrated state, clears the correction (the raw data is back) and recalls the state:
    // the first sweep after the recall is corrected.
    void expectCorrectedAfterRecall(const std::string& stateFile, double tolerance)
    {
        client->send("MMEM:STOR:STAT '" + stateFile + "'");
        ASSERT_EQ(client->errors(), std::vector<int>{});
        client->send("SENS:CORR:CLE");
        EXPECT_GT(worstDistanceFromDut(), 1e-3);
        client->send("MMEM:LOAD:STAT '" + stateFile + "'");
        ASSERT_EQ(ask("*OPC?"), "1");
        ASSERT_EQ(client->errors(), std::vector<int>{});
        EXPECT_LT(worstDistanceFromDut(), tolerance) << "the first sweep after the recall";
    }

    // A manual calibration with the selected kit: the method (e.g. "SOLT2 2,1"), the open, short
    // and load of each of its ports and the thrus between the pairs (counted from 0), each
    // connected on the bench as it is measured, then SAVE.
    void calibrateManually(const std::string& method, const std::vector<std::pair<int, int>>& thrus)
    {
        client->send("SENS:CORR:COLL:METH:" + method);
        ASSERT_EQ(client->errors(), std::vector<int>{});
        std::vector<int> ports;
        std::stringstream list(method.substr(method.find(' ') + 1));
        for (std::string item; std::getline(list, item, ',');)
            ports.push_back(std::stoi(item) - 1);
        for (const ClassType classType : {ClassType::Open, ClassType::Short, ClassType::Load}) {
            for (const int port : ports) {
                connectStandard(classType, port);
                const char* word = classType == ClassType::Open    ? "OPEN"
                                   : classType == ClassType::Short ? "SHOR"
                                                                   : "LOAD";
                client->send(std::string("SENS:CORR:COLL:") + word + " " + std::to_string(port + 1));
                ASSERT_EQ(client->errors(), std::vector<int>{}) << word << port;
            }
        }
        // Each direction of a thru is a standard of its own.
        for (const auto& [a, b] : thrus) {
            for (const auto& [x, y] : {std::pair{a, b}, std::pair{b, a}}) {
                connectStandard(ClassType::Thru, x, y);
                client->send("SENS:CORR:COLL:THRU " + std::to_string(x + 1) + "," + std::to_string(y + 1));
                ASSERT_EQ(client->errors(), std::vector<int>{}) << x << y;
            }
        }
        run({
            {"SENS:CORR:COLL:SAVE", "", {}},
            {"SENS:CORR:COLL:SAVE", "", {240}},
            {"SENS:CORR:COLL:METH:TYPE?", "NONE", {}},
        });
    }
};

TEST_F(MechanicalCalibration, MethodsAndTheirChecks)
{
    const int kit = predefinedKitIndex();
    const std::string select = "SENS:CORR:COLL:CKIT " + std::to_string(kit);
    run({
        {"SENS:CORR:COLL:CKIT 999", "", {220}},
        {"SENS:CORR:COLL:CKIT?", std::to_string(kit).c_str(), {}},
        {"SENS:CORR:COLL:METH:TYPE?", "NONE", {}},
        {"SENS9:CORR:COLL:METH:TYPE?", "NONE", {}},
        {"SENS:CORR:COLL:SAVE", "", {240}},
        {"SENS:CORR:COLL:METH:SOLT2 1", "", {220}},
        {"SENS:CORR:COLL:METH:SOLT3 1,2,3", "", {221}},
        {"SENS:CORR:COLL:METH:SOLT2 1,3", "", {221}},
        {"SENS:CORR:COLL:METH:SOLT2 1,x", "", {-104}},
        {"SENS9:CORR:COLL:METH:SOLT1 1", "", {201}},
        {"SENS:CORR:COLL:METH:TYPE?", "NONE", {}},
        {"SENS:CORR:COLL:METH:SOLT 1;TYPE?", "SOLT1", {}},
        {"SENS:CORR:COLL:METH:ERES 1,2;TYPE?", "1PATH", {}},
        {"SENS:CORR:COLL:METH:OPEN 2;TYPE?", "RESPO", {}},
        {"SENS:CORR:COLL:METH:SHOR 1;TYPE?", "RESPS", {}},
        {"SENS:CORR:COLL:METH:THRU 2,1;TYPE?", "RESPT", {}},
        // A port named twice is refused before anything changes.
        {"SENS:CORR:COLL:METH:RESP:THRU 1,1", "", {220}},
        {"SENS:CORR:COLL:METH:SOLT2 2,2", "", {220}},
        {"SENS:CORR:COLL:THRU 2,2", "", {220}},
        {"SENS:CORR:COLL:METH:TYPE?", "RESPT", {}},
        {"SENS:CORR:COLL:METH:SOLT2 1,2;TYPE?", "SOLT2", {}},
        {"SENS:CORR:COLL:OPEN 3", "", {221}},
        {"SENS:CORR:COLL:THRU 1", "", {-109}},
        // Nothing measured yet: the calibration data is incomplete, the error terms cannot be
        // calculated.
        {"SENS:CORR:COLL:SAVE", "", {200}},
        {"SENS:CORR:COLL:SUBC 0", "", {-222}},
        {"SENS:CORR:COLL:SUBC?", "1", {}},
        {"SENS:CORR:COLL:SUBC 2;SUBC?", "2", {}},
        {"SENS:CORR:COLL:SUBC 1;SUBC?", "1", {}},
        {"SENS9:CORR:COLL:SUBC 1", "", {201}},
        {"SENS:CORR:TRIG:FREE OFF;FREE?", "0", {}},
        {"SENS:CORR:TRIG:FREE ON;FREE?", "1", {}},
        {"SENS9:CORR:TRIG:FREE?", "", {201}},
        // Selecting the selected kit again keeps what was chosen.
        {(select + ";:SENS:CORR:COLL:METH:TYPE?").c_str(), "SOLT2", {}},
    });
    EXPECT_EQ(plugin->automationCalibration()->choosenCalibrationPorts(0), (std::vector<int>{0, 1}));
    client->send("SENS:CORR:COLL:METH:ERES 1,2");
    EXPECT_EQ(plugin->automationCalibration()->choosenCalibrationPorts(0), (std::vector<int>{1, 0}));

    // A kit change drops the channel's collection and cancels a pending standard.
    client->send("SENS:CORR:COLL:METH:SOLT1 1");
    connectStandard(ClassType::Open, 0);
    QFuture<void> pending = start("SENS:CORR:COLL:OPEN 1");
    client->send("SENS:CORR:COLL:CKIT:ADD 77");
    EXPECT_EQ(client->errors(), std::vector<int>{});
    ASSERT_TRUE(test::waitForFinished(pending));
    automation::ScpiCommands::finishCommand(pending, client->context);
    EXPECT_EQ(client->errors(), std::vector<int>{240});
    EXPECT_EQ(ask("SENS:CORR:COLL:METH:TYPE?"), "NONE");
    // The new kit has no standards for the subclass.
    client->send("SENS:CORR:COLL:METH:SOLT1 1;:SENS:CORR:COLL:OPEN 1");
    EXPECT_EQ(client->errors(), std::vector<int>{225});
    // The plug-in goes at once, with the views the cancelled standard set moving still animating:
    // nothing of them may be left for the next plug-in started in this process.
}

// Over the ports in either order, manual and with the module, the first sweep after the
// calibration and the first after a recall of the state are corrected in every column: a list that
// names the higher port first waits for the other port's column as well.
TEST_F(MechanicalCalibration, FullTwoPortCalibrationCorrectsTheDevice)
{
    client->send("SENS:CORR:COLL:CKIT " + std::to_string(predefinedKitIndex()));
    const double uncorrected = worstDistanceFromDut();
    ASSERT_LT(uncorrected, 1e8);
    // The program's own factory correction is switched off: the calibration has to remove the
    // simulated analyzer's raw errors alone.
    client->send("SENS:SYST:CORR:STAT OFF");
    ASSERT_EQ(client->errors(), std::vector<int>{});
    const double raw = worstDistanceFromDut();
    EXPECT_GT(raw, 1e-3);
    const std::string stateFile = (home.path() + "/calibrated.sta").toStdString();
    struct Case
    {
        bool module; // the bench's two-port module cabled to both ports, else the kit's standards
        const char* ports;
    };
    const Case cases[] = {{false, "1,2"}, {false, "2,1"}, {true, "1,2"}, {true, "2,1"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.module ? "module " : "manual ") + c.ports);
        if (c.module) {
            ASSERT_NO_FATAL_FAILURE(connectModule("acm4815", 2, {0, 1}));
            ASSERT_EQ(calibrateWithModule(std::string("SOLT2 ") + c.ports), 0);
            // The device under test takes the module's place.
            disconnectModule("acm4815");
        } else {
            ASSERT_NO_FATAL_FAILURE(calibrateManually(std::string("SOLT2 ") + c.ports, {{0, 1}}));
        }
        // The module's standards come from its characterization's own points, interpolated onto the
        // sweep's.
        const double tolerance = c.module ? 1e-4 : 1e-6;
        EXPECT_EQ(ask("SENS:CORR:STAT?"), "1");
        EXPECT_LT(worstDistanceFromDut(), tolerance)
            << "the first sweep; raw " << raw << ", factory-corrected " << uncorrected;
        EXPECT_LT(worstDistanceFromDut(), tolerance) << "the next sweep";

        // The recalled state installs the corrector anew: its first sweep is corrected too.
        ASSERT_NO_FATAL_FAILURE(expectCorrectedAfterRecall(stateFile, tolerance));

        // Clearing the correction brings the raw data back.
        client->send("SENS:CORR:CLE");
        EXPECT_GT(worstDistanceFromDut(), 1e-3);
    }
}

// On a four-port analyzer, a calibration over a list in any order, manual and with the bench's
// four-port module: the first sweep after it, the next and the first after a recall are corrected
// in every column of the listed ports, although the list may name neither its lowest nor its
// highest port last.
TEST_F(MechanicalCalibration, MixedPortListCorrectsTheFirstSweep)
{
    client->send("SYST:CONN:DEMO 4,10001,1e5,9e9,-60,15,1");
    ASSERT_TRUE(test::waitUntil([&] {
        const devices::VnaBase* vna = plugin->deviceSelector()->selectedVna();
        return vna && vna->constraints().portsCount() == 4 &&
               vna->connectionState() == devices::VnaBase::Connected;
    }));
    client->errors();
    analyzerPorts = 4;
    // Matched ports: the port left out of the list terminates the device under test without a
    // reflection, so the listed ports' corrected S-parameters are the device's own.
    bench().setMatchedPorts(true);
    client->send(":SENS:SWE:POIN 21;:SENS:FREQ:STAR 100e6;STOP 6e9;:TRIG:SOUR BUS;:SENS:SYST:CORR:STAT OFF");
    client->send("SENS:CORR:COLL:CKIT " + std::to_string(predefinedKitIndex()));
    ASSERT_EQ(client->errors(), std::vector<int>{});
    struct Case
    {
        bool module; // the bench's four-port module cabled to the analyzer's ports 1 to 4
        const char* method;
        std::vector<int> ports;                  // counted from 0, as listed
        std::vector<std::pair<int, int>> thrus; // measured by hand, counted from 0
    };
    const Case cases[] = {
        {false, "SOLT3 3,1,2", {2, 0, 1}, {{2, 0}, {0, 1}, {2, 1}}},
        {true, "SOLT2 2,4", {1, 3}, {}},
        {true, "SOLT2 4,2", {3, 1}, {}},
        {true, "SOLT2 3,1", {2, 0}, {}},
    };
    const std::string stateFile = (home.path() + "/calibrated3.sta").toStdString();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.module ? "module " : "manual ") + c.method);
        ASSERT_NO_FATAL_FAILURE(defineTraces(c.ports));
        const double raw = worstDistanceFromDut();
        EXPECT_GT(raw, 1e-3);
        if (c.module) {
            ASSERT_NO_FATAL_FAILURE(connectModule("acm7362", 4, {0, 1, 2, 3}));
            ASSERT_EQ(calibrateWithModule(c.method), 0);
            disconnectModule("acm7362");
        } else {
            ASSERT_NO_FATAL_FAILURE(calibrateManually(c.method, c.thrus));
        }
        const double tolerance = c.module ? 1e-4 : 1e-6;
        EXPECT_LT(worstDistanceFromDut(), tolerance) << "the first sweep; raw " << raw;
        EXPECT_LT(worstDistanceFromDut(), tolerance) << "the next sweep";
        ASSERT_NO_FATAL_FAILURE(expectCorrectedAfterRecall(stateFile, tolerance));
        client->send("SENS:CORR:CLE");
        ASSERT_EQ(client->errors(), std::vector<int>{});
    }
}

// Measuring a standard takes the channel over for the standard's traces and gives it back: every
// trace keeps its limit, ripple and peak lines with their tests, its statistics and its bandwidth
// search as they were.
TEST_F(MechanicalCalibration, MeasuringAStandardKeepsTheTracesTestsAndMarkerMath)
{
    client->send("SENS:CORR:COLL:CKIT " + std::to_string(predefinedKitIndex()));
    run({
        {"CALC1:TRAC1:LIM:DATA 2,1,1E8,6E9,30,30,2,1E8,3E9,-90,-80", "", {}},
        {"CALC1:TRAC1:LIM ON;:CALC1:TRAC1:LIM:DISP ON", "", {}},
        {"CALC1:TRAC1:RLIM:DATA 1,1,2E8,4E9,12.5", "", {}},
        {"CALC1:TRAC1:RLIM ON;:CALC1:TRAC1:RLIM:DISP:LINE ON", "", {}},
        {"CALC1:TRAC1:PLIM:DATA 1,1,5E8,2E8,-3,-10,2E8,8E8", "", {}},
        {"CALC1:TRAC1:PLIM ON", "", {}},
        {"CALC1:TRAC1:MST ON;:CALC1:TRAC1:MST:DOM ON", "", {}},
        {"CALC1:TRAC2:LIM:DATA 1,2,1E8,6E9,-70,-70", "", {}},
        {"CALC1:TRAC2:LIM ON", "", {}},
        {"CALC1:PAR1:SEL;:CALC1:MARK1 ON;:CALC1:MARK:BWID ON;:CALC1:MARK1:BWID:THR -6", "", {}},
    });
    const char* queries[] = {
        "CALC1:TRAC1:LIM?",        "CALC1:TRAC1:LIM:DATA?", "CALC1:TRAC1:LIM:DISP?",
        "CALC1:TRAC1:RLIM?",       "CALC1:TRAC1:RLIM:DATA?", "CALC1:TRAC1:RLIM:DISP:LINE?",
        "CALC1:TRAC1:PLIM?",       "CALC1:TRAC1:PLIM:DATA?", "CALC1:TRAC1:MST?",
        "CALC1:TRAC1:MST:DOM?",    "CALC1:TRAC2:LIM?",       "CALC1:TRAC2:LIM:DATA?",
        "CALC1:PAR1:SEL;:CALC1:MARK:BWID?", "CALC1:PAR1:SEL;:CALC1:MARK1:BWID:THR?",
    };
    std::vector<std::string> before;
    for (const char* query : queries)
        before.push_back(ask(query));
    ASSERT_EQ(client->errors(), std::vector<int>{});
    EXPECT_EQ(before[0], "1");
    EXPECT_EQ(before[3], "1");
    EXPECT_EQ(before[6], "1");
    EXPECT_EQ(before[8], "1");
    EXPECT_EQ(before[12], "1");

    client->send("SENS:CORR:COLL:METH:SOLT1 1");
    connectStandard(ClassType::Open, 0);
    client->send("SENS:CORR:COLL:OPEN 1");
    ASSERT_EQ(client->errors(), std::vector<int>{});
    EXPECT_EQ(channel()->traces()->size(), 4);
    for (std::size_t i = 0; i < std::size(queries); ++i) {
        SCOPED_TRACE(queries[i]);
        EXPECT_EQ(ask(queries[i]), before[i]);
    }
    EXPECT_EQ(client->errors(), std::vector<int>{});
}

} // namespace
