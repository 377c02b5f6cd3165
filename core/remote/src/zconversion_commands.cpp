// Port reference-impedance conversion of a channel: the output impedance of each port, the
// on/off state and the conversion theory.
#include <dud/core/remote/registration.h>

#include <dud/core/ratio/zconversionmanager.h>
#include <dud/core/channelset/channel.h>
#include <dud/core/channelset/channelcollection.h>
#include <dud/core/channelset/channelcontroller.h>
#include <dud/core/ratio/ratiomeasurement.h>
#include <dud/core/remote/core_commands_host.h>
#include <dud/core/remote/handler.h>
#include <dud/core/remote/keyword_tables.h>
#include <dud/core/remote/lookups.h>
#include <dud/core/remote/reply_formats.h>
#include <dud/core/stages/zconversionstage.h>

#include <complex>

namespace dud::core {

// Gives the THEory command and its query one common keyword table for reading and answering the
// algorithm.
template <> struct ScpiEnumTraits<ZConversionStage::ConversionAlgorithm>
{
    static const auto& table() { return keywords::zConversionAlgorithm; }
};

namespace {

using automation::IndexSuffix;
using automation::IScpiClient;
using automation::details::makeHandler;
using automation::details::Types;
using automation::details::WithClient;
using automation::details::WithoutClient;
using ChannelPort = Types<IndexSuffix, IndexSuffix>;
using Algorithm = ZConversionStage::ConversionAlgorithm;

// Resolves the channel on every call, so handlers hold no manager that could go away with its
// channel.
ZConversionManager* zConversionManagerOf(CoreCommandsHost* plugin, int channel)
{
    // The cast yields null for a measurement of another type, which the next line passes to
    // requireObject before asking for the manager.
    auto* measurement = qobject_cast<RatioMeasurement*>(channelFromSuffix(channel, plugin)->measurement());
    return requireObject(requireObject(measurement)->zconversionManager());
}

// Each # takes a numeric suffix. The one here is the channel and a PORT# in the tail is the port,
// which is why ChannelPort handlers receive channel first and port second.
constexpr char prefix[] = "CALCulate#:FSIMulator:SENDed:ZCONversion:";

// Makes a std::string first, as two character pointers cannot be added. The tail "STATe?" gives
// "CALCulate#:FSIMulator:SENDed:ZCONversion:STATe?".
std::string header(const char* tail)
{
    return std::string(prefix) + tail;
}

} // namespace

void registerZConversionCommands(CoreCommandsHost* plugin, automation::ScpiCommands& commands)
{
    // Sets the complete complex impedance: 75 is requested as 75 + 0i, so an imaginary part set
    // earlier is replaced by zero. The setters here return the manager's request instead of
    // dropping it.
    commands.registerCommand(
        header("PORT#:Z0[:R]"),
        makeHandler<WithoutClient, ChannelPort, Types<double>>([plugin](int channel, int port, double value) {
            return zConversionManagerOf(plugin, channel)
                ->requestSetImpedance(port, std::complex<double>(value, 0.0));
        }));
    // One handler for both Z0[:R]? and Z0:REAL?, so the two queries cannot differ. Neither shows
    // an imaginary part, which has its own query.
    auto real = [plugin](IScpiClient* client, int channel, int port) {
        client->reply(formatReal(zConversionManagerOf(plugin, channel)->impedanceReal(port)));
    };
    commands.registerCommand(header("PORT#:Z0[:R]?"), makeHandler<WithClient, ChannelPort, Types<>>(real));
    // Unlike Z0[:R], this requests a change of the real part alone and passes no imaginary value.
    commands.registerCommand(
        header("PORT#:Z0:REAL"),
        makeHandler<WithoutClient, ChannelPort, Types<double>>([plugin](int channel, int port, double value) {
            return zConversionManagerOf(plugin, channel)->requestSetImpedanceReal(port, value);
        }));
    commands.registerCommand(header("PORT#:Z0:REAL?"), makeHandler<WithClient, ChannelPort, Types<>>(real));
    // The counterpart for the imaginary part. To set 50 + 5i, send Z0 or Z0:REAL with 50 and then
    // this with 5; a later Z0 would put the 5 back to zero.
    commands.registerCommand(
        header("PORT#:Z0:IMAG"),
        makeHandler<WithoutClient, ChannelPort, Types<double>>([plugin](int channel, int port, double value) {
            return zConversionManagerOf(plugin, channel)->requestSetImpedanceImag(port, value);
        }));
    commands.registerCommand(
        header("PORT#:Z0:IMAG?"),
        makeHandler<WithClient, ChannelPort, Types<>>([plugin](IScpiClient* client, int channel, int port) {
            client->reply(formatReal(zConversionManagerOf(plugin, channel)->impedanceImag(port)));
        }));
    // The state belongs to the channel, not to a port, so the header's only suffix is the channel.
    commands.registerCommand(
        header("STATe"),
        makeHandler<WithoutClient, Types<IndexSuffix>, Types<bool>>([plugin](int channel, bool enabled) {
            return zConversionManagerOf(plugin, channel)->requestSetEnabled(enabled);
        }));
    // Replies 1 or 0, since the flag is formatted as an integer.
    commands.registerCommand(
        header("STATe?"),
        makeHandler<WithClient, Types<IndexSuffix>, Types<>>([plugin](IScpiClient* client, int channel) {
            client->reply(formatInteger(zConversionManagerOf(plugin, channel)->isEnabled()));
        }));
    // The keyword has become an Algorithm before the handler runs, so the manager never sees the
    // text.
    commands.registerCommand(
        header("THEory"),
        makeHandler<WithoutClient, Types<IndexSuffix>, Types<Algorithm>>(
            [plugin](int channel, Algorithm algorithm) {
                return zConversionManagerOf(plugin, channel)->requestSetConversionAlgorithm(algorithm);
            }));
    commands.registerCommand(
        header("THEory?"),
        makeHandler<WithClient, Types<IndexSuffix>, Types<>>([plugin](IScpiClient* client, int channel) {
            client->reply(scpiEnumKeyword(zConversionManagerOf(plugin, channel)->conversionAlgorithm()));
        }));
}

} // namespace dud::core
