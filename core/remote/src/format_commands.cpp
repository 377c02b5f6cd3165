// The data format in which the client receives numeric lists: ASCII or binary blocks of 8-byte
// or 4-byte reals, their byte order, and a stack of saved settings.
#include <dud/core/remote/registration.h>

#include <dud/core/remote/handler.h>
#include <dud/core/remote/keyword_tables.h>

namespace dud::core {

using automation::AutomationError;
using automation::ByteOrder;
using automation::DataFormat;
using automation::IScpiClient;
using automation::details::makeHandler;
using automation::details::Types;
using automation::details::WithClient;

// The settings live in the formatState() of the client that sends the command. The host parameter
// stays unnamed because no handler here needs it.
void registerFormatCommands(CoreCommandsHost*, automation::ScpiCommands& commands)
{
    commands.registerCommand("FORMat:DATA", makeHandler<WithClient, Types<>, Types<DataFormat>>(
                                                [](IScpiClient* client, DataFormat format) {
                                                    client->formatState().format = format;
                                                }));
    commands.registerCommand("FORMat:DATA?",
                             makeHandler<WithClient, Types<>, Types<>>([](IScpiClient* client) {
                                 client->reply(scpiEnumKeyword(client->formatState().format));
                             }));
    // The byte order is stored whatever the current format is, so a client may send it before or
    // after FORMat:DATA.
    commands.registerCommand("FORMat:BORDer", makeHandler<WithClient, Types<>, Types<ByteOrder>>(
                                                  [](IScpiClient* client, ByteOrder order) {
                                                      client->formatState().byteOrder = order;
                                                  }));
    commands.registerCommand("FORMat:BORDer?",
                             makeHandler<WithClient, Types<>, Types<>>([](IScpiClient* client) {
                                 client->reply(scpiEnumKeyword(client->formatState().byteOrder));
                             }));
    // PUSH saves the current pair and installs the pair given as parameters in one command, so
    // both parameters belong to the new setting and not to the saved one.
    commands.registerCommand("FORMat:PUSH", makeHandler<WithClient, Types<>, Types<DataFormat, ByteOrder>>(
                                                [](IScpiClient* client, DataFormat format, ByteOrder order) {
                                                    automation::DataFormatState& state =
                                                        client->formatState();
                                                    // The old pair must be saved before the two
                                                    // assignments below, or POP would bring back the new
                                                    // values.
                                                    state.saved.push_back({state.format, state.byteOrder});
                                                    state.format = format;
                                                    state.byteOrder = order;
                                                }));
    commands.registerCommand("FORMat:POP", makeHandler<WithClient, Types<>, Types<>>([](IScpiClient* client) {
                                 automation::DataFormatState& state = client->formatState();
                                 // Calling back() or pop_back() on an empty vector is undefined,
                                 // so a POP without an earlier PUSH ends in error -200 and leaves
                                 // the current settings as they are.
                                 if (state.saved.empty())
                                     throw AutomationError(-200);
                                 // Both fields are copied before pop_back() destroys the entry
                                 // they come from. Pairs return in reverse order: after PUSH
                                 // REAL,NORMal and PUSH REAL32,SWAPped, the first POP restores
                                 // REAL with normal order, and the second restores what was set
                                 // before both.
                                 state.format = state.saved.back().format;
                                 state.byteOrder = state.saved.back().byteOrder;
                                 state.saved.pop_back();
                             }));
}

} // namespace dud::core
