// Calibration of a channel with a module through the remote front of the quick calibration: the
// module's identity, the analyzer-to-module port mapping, the characterization used and the one-
// and two-port runs, which complete when the correction has been applied.
#include <dud/core/acm/automationacmcalibration.h>
#include <dud/core/remote/core_commands_host.h>
#include <dud/core/remote/handler.h>
#include <dud/core/remote/keyword_tables.h>
#include <dud/core/remote/lookups.h>
#include <dud/core/remote/registration.h>

#include <string>

namespace dud::core {

// Ties the characterization enum to its keyword table, from which the replies below take their
// words through scpiEnumKeyword. A specialization has to stand in the namespace of its primary
// template and be declared before its first use, so it comes ahead of the unnamed namespace and
// the handlers.
template <> struct ScpiEnumTraits<AutomationAcmCalibration::Characterization>
{
    static const auto& table() { return keywords::acmCharacterization; }
};

namespace {

using automation::IndexSuffix;
using automation::IndexValue;
using automation::IScpiClient;
using automation::details::makeHandler;
using automation::details::Types;
using automation::details::WithClient;
using automation::details::WithoutClient;
using Characterization = AutomationAcmCalibration::Characterization;

// The reply is bare response data: a quote in a module's name is doubled so that it cannot open a
// string in the client's parser.
std::string withQuotesDoubled(const std::string& text)
{
    // Copies the text character by character and adds a second quote after each quote: AB"C
    // becomes AB""C. Text without quotes, the empty text included, comes back unchanged.
    std::string result;
    for (const char c : text) {
        result += c;
        if (c == '"')
            result += '"';
    }
    return result;
}

} // namespace

// Each handler keeps only the host pointer and looks the calibration object up anew on every call,
// so a missing object shows as the command's error and not at registration. The host must
// therefore outlive the registered commands.
void registerAcmCalibrationCommands(CoreCommandsHost* plugin, automation::ScpiCommands& commands)
{
    using Channel = Types<IndexSuffix>;
    commands.registerCommand(
        "SENSe#:CORRection:COLLect:ECAL:INFormation?",
        makeHandler<WithClient, Channel, Types<>>([plugin](IScpiClient* client, int channel) {
            AutomationAcmCalibration* acm = automationAcmCalibrationOrThrow(plugin);
            const Characterization characterization = acm->characterization(channel);
            // Only the module's text is doubled; the characterization follows the last comma as a
            // bare keyword, the same word that UCHar? replies.
            client->reply(withQuotesDoubled(acm->moduleInfo(channel)) + ',' +
                          scpiEnumKeyword(characterization));
        }));
    // Ports arrive zero-based, as the channel does: PATH 1,2 on SENSe1 stores module port 1 for
    // analyzer port 0 of channel 0.
    commands.registerCommand("SENSe#:CORRection:COLLect:ECAL:PATH",
                             makeHandler<WithoutClient, Channel, Types<IndexValue, IndexValue>>(
                                 [plugin](int channel, IndexValue vnaPort, IndexValue acmPort) {
                                     automationAcmCalibrationOrThrow(plugin)->setAcmPortForVnaPort(
                                         channel, vnaPort, acmPort);
                                 }));
    commands.registerCommand(
        "SENSe#:CORRection:COLLect:ECAL:PATH?",
        makeHandler<WithClient, Channel, Types<IndexValue>>(
            [plugin](IScpiClient* client, int channel, IndexValue vnaPort) {
                // The stored module port is zero-based, so one is added to give the number the
                // client counts with: a stored 1 is replied as 2.
                client->reply(std::to_string(
                    automationAcmCalibrationOrThrow(plugin)->acmPortForVnaPort(channel, vnaPort) + 1));
            }));
    // The result of the run is returned and not dropped: through it the command stays open until
    // the correction has been applied. A lambda returning nothing, as in PATH, would let the
    // command complete at once.
    commands.registerCommand(
        "SENSe#:CORRection:COLLect:ECAL:SOLT1",
        makeHandler<WithoutClient, Channel, Types<IndexValue>>([plugin](int channel, IndexValue port) {
            return automationAcmCalibrationOrThrow(plugin)->calibrateOnePort(channel, port);
        }));
    // Both ports go on in the order the client gave them. As with SOLT1, the returned result keeps
    // the command open until the run ends.
    commands.registerCommand("SENSe#:CORRection:COLLect:ECAL:SOLT2",
                             makeHandler<WithoutClient, Channel, Types<IndexValue, IndexValue>>(
                                 [plugin](int channel, IndexValue a, IndexValue b) {
                                     return automationAcmCalibrationOrThrow(plugin)->calibrateTwoPort(channel,
                                                                                                      a, b);
                                 }));
    // The choice is kept per channel by the calibration object; nothing is stored here, so UCHar?
    // and INFormation? read it back from there.
    commands.registerCommand("SENSe#:CORRection:COLLect:ECAL:UCHar",
                             makeHandler<WithoutClient, Channel, Types<Characterization>>(
                                 [plugin](int channel, Characterization characterization) {
                                     automationAcmCalibrationOrThrow(plugin)->setCharacterization(
                                         channel, characterization);
                                 }));
    commands.registerCommand(
        "SENSe#:CORRection:COLLect:ECAL:UCHar?",
        makeHandler<WithClient, Channel, Types<>>([plugin](IScpiClient* client, int channel) {
            client->reply(
                scpiEnumKeyword(automationAcmCalibrationOrThrow(plugin)->characterization(channel)));
        }));
}

} // namespace dud::core
