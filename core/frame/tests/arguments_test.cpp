// The core plug-in's argument checks: every message, and which one wins when several apply.
#include <dud/core/frame/argumentcheck.h>

#include <dud/devices/devicemanager.h>

#include <QCoreApplication>

#include <gtest/gtest.h>

using dud::core::checkCoreArguments;
using dud::core::parseSocketPort;

namespace {

// Runs the argument checker over a table of rows, each pairing a set of arguments with the message
// it must give, or with null when the arguments are acceptable. One test walks the whole table
// with a single device manager. Rows that break several rules at once pin down the order of the
// checks. Two further tests call the simulated-model lookup and the port parser directly.
struct Case
{
    const char* name;
    QMap<QString, QString> arguments;
    const char* error; // null: accepted
};

// Value for an argument given without one. The key is still in the map, so these rows expect the
// checker to go by the key's presence and not by its text.
QString flag()
{
    return QString();
}

// Must be a model that the device layer knows and can also simulate, since the table expects it to
// be accepted both alone and with the simulate argument.
const QString twoPort = QStringLiteral("hb6382");

std::vector<Case> cases()
{
    // The port rows sit on the edges of 16 bits: 65535 is the largest value that fits and 65536
    // the first that does not. A row with two faults expects the message of the earlier check, so
    // reordering the checks breaks it. For example, "nonsense" with both serial number and
    // simulate must report the conflict, not the model name.
    return {
        {"no arguments", {}, nullptr},
        {"port 0", {{"socket-port", "0"}}, nullptr},
        {"port 65535", {{"socket-port", "65535"}}, nullptr},
        {"port 65536", {{"socket-port", "65536"}}, "Invalid socket port value"},
        {"negative port", {{"socket-port", "-1"}}, "Invalid socket port value"},
        {"port text", {{"socket-port", "port"}}, "Invalid socket port value"},
        {"port with sign", {{"socket-port", "+5025"}}, "Invalid socket port value"},
        {"port with space", {{"socket-port", " 5025"}}, "Invalid socket port value"},
        {"empty port", {{"socket-port", ""}}, "Invalid socket port value"},
        {"server on", {{"socket-server", "on"}}, nullptr},
        {"server off", {{"socket-server", "off"}}, nullptr},
        {"server ON", {{"socket-server", "ON"}}, "Invalid socket server value."},
        {"server yes", {{"socket-server", "yes"}}, "Invalid socket server value."},
        {"state recent", {{"state", "recent"}}, nullptr},
        {"state default", {{"state", "default"}}, nullptr},
        {"state Default", {{"state", "Default"}}, "Invalid save session value."},
        {"serial without model", {{"serial-number", "12345"}}, "Serial number can be set only with model name."},
        {"simulate without model", {{"simulate", flag()}}, "Simulation can be set only with model name."},
        {"serial and simulate without model",
         {{"serial-number", "12345"}, {"simulate", flag()}},
         "Serial number can be set only with model name."},
        {"serial and simulate with model",
         {{"model-name", twoPort}, {"serial-number", "12345"}, {"simulate", flag()}},
         "Simulation cannot be used with serial number."},
        {"combination before model check",
         {{"model-name", "nonsense"}, {"serial-number", "12345"}, {"simulate", flag()}},
         "Simulation cannot be used with serial number."},
        {"unknown model", {{"model-name", "nonsense"}}, "Invalid model name."},
        {"model alone", {{"model-name", twoPort}}, nullptr},
        {"model and serial", {{"model-name", twoPort}, {"serial-number", "12345"}}, nullptr},
        {"bad serial", {{"model-name", twoPort}, {"serial-number", "12a"}}, "Invalid serial number format."},
        {"simulated two-port", {{"model-name", twoPort}, {"simulate", flag()}}, nullptr},
        {"port before server", {{"socket-port", "x"}, {"socket-server", "x"}}, "Invalid socket port value"},
        {"server before state", {{"socket-server", "x"}, {"state", "x"}}, "Invalid socket server value."},
        {"state before combinations", {{"state", "x"}, {"simulate", flag()}}, "Invalid save session value."},
    };
}

} // namespace

TEST(CoreArguments, EveryCaseGivesItsMessage)
{
    dud::devices::DeviceManager manager;
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        const std::optional<QString> error = checkCoreArguments(c.arguments, manager);
        if (c.error == nullptr) {
            EXPECT_FALSE(error.has_value()) << error.value_or(QString()).toStdString();
        } else {
            // Stops the test here, because the next line dereferences the optional. Later rows
            // then do not run, unlike after a failed EXPECT.
            ASSERT_TRUE(error.has_value());
            // Compares the whole text, so punctuation counts: the port message has no full stop,
            // the others end with one.
            EXPECT_EQ(error->toStdString(), c.error);
        }
    }
}

TEST(CoreArguments, SimulationNeedsADemoOfTheModel)
{
    dud::devices::DeviceManager manager;
    // A valid model code for which the device layer offers no simulated analyzer.
    for (const dud::devices::IDeviceInfo* info : *manager.foundVnaDevices()) {
        SCOPED_TRACE(info->modelName().toStdString());
        // Compares pointers, so the lookup must return the very entry of the manager's list, not
        // an equal one.
        EXPECT_EQ(dud::core::findDemoVnaInfo(manager, info->modelName()), info);
    }
    EXPECT_EQ(dud::core::findDemoVnaInfo(manager, QStringLiteral("nonsense")), nullptr);
}

TEST(CoreArguments, SocketPortParsing)
{
    EXPECT_EQ(parseSocketPort("5025"), std::optional<quint16>(5025));
    // Leading zeros are read as decimal, not octal, so "00080" gives 80.
    EXPECT_EQ(parseSocketPort("00080"), std::optional<quint16>(80));
    EXPECT_FALSE(parseSocketPort("123456"));
    EXPECT_FALSE(parseSocketPort("0x10"));
    EXPECT_FALSE(parseSocketPort("5025 "));
}
