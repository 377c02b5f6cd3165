/*
 * Registers the remote commands of a trace's ripple limit test: its state, its table of bands,
 * what is displayed, and its results. The handlers receive a TraceView, go from it to the ripple
 * test controller through rippleTestOfTrace, and read or change that controller, so no state is
 * kept here. Bands arrive as rows of plain numbers and are turned into line objects; the query
 * flattens them again. The report is worked out on request from the test's per-point flags.
 */
#include <dud/core/remote/limit_commands.h>
#include <dud/core/remote/trace_commands.h>

#include "trace_command_support.h"

#include <dud/core/traceviews/traceview.h>
#include <dud/core/tracetests/tracerippleline.h>
#include <dud/core/tracetests/traceripplelinecontroller.h>
#include <dud/core/tracetests/tracetests.h>
#include <dud/core/traceviews/traceviewtests.h>
#include <dud/utils/position.h>

#include <netcalc/network/iabscissa.h>

#include <algorithm>
#include <array>
#include <memory>

namespace dud::core {

// The most bands one "RLIMit:DATA" reads.
inline constexpr int maximumRippleBands = 12;

// One band as received, before it becomes a TraceRippleLine. The type stays a raw integer until
// the set handler casts it.
struct RippleLineData
{
    std::int32_t type = 0;
    double stimulusStart = 0;
    double stimulusStop = 0;
    double rippleLimit = 0;
};

// "RLIMit:DATA": the count, then per band its type (0 or 1) and three numbers.
template <> struct LineTableRow<RippleLineData>
{
    static constexpr int maximumRows = maximumRippleBands;
    // The set handler casts the type to RippleType without a check of its own, so this bound must
    // not go past that enum's values.
    static constexpr int highestType = 1;
    // This order must match the array built by the RLIMit:DATA query, or a table read out could
    // not be sent back unchanged.
    static constexpr std::array numbers{&RippleLineData::stimulusStart, &RippleLineData::stimulusStop,
                                        &RippleLineData::rippleLimit};
};

template <> struct ScpiEnumTraits<TraceLimitEnums::TraceRippleValueType>
{
    static const auto& table() { return keywords::rippleValueType; }
};

} // namespace dud::core

namespace dud::core {

namespace {

using namespace trace_forms;
using RippleType = TraceLimitEnums::TraceRippleType;

// Returns the number of reported bands, then three values for each: band number, ripple value, and
// 1 for failed or 0. Bands that are not On are skipped but keep their number: with bands 1 and 3
// On, values 0.5 and 2, and only band 3 failing, the list is 2, 1, 0.5, 0, 3, 2, 1.
std::vector<double> rippleReport(TraceView* view)
{
    const TraceRippleLineController* test = rippleTestOfTrace(view);
    const TraceRippleLineCollection* bands = test->rippleLineCollection();
    const std::vector<bool>& flags = test->testResult();
    const std::shared_ptr<vna::IAbscissa> abscissa = abscissaOfTrace(view);
    std::vector<double> report{0.0};
    for (int i = 0; i < bands->size(); ++i) {
        const TraceRippleLine& band = *(*bands)[i];
        if (band.type() != RippleType::On)
            continue;
        // Both ends are clamped to the indices of flags, so a band reaching beyond the sweep reads
        // nothing outside it: with 201 flags the last index is at most 200. Without flags last is
        // -1, the loop does not run, and the band counts as not failed.
        const int first = std::max(utils::rightBorder(abscissa->positionOf(band.stimulusStart())), 0);
        const int last = std::min(utils::leftBorder(abscissa->positionOf(band.stimulusStop())),
                                  static_cast<int>(flags.size()) - 1);
        bool failed = false;
        for (int p = first; p <= last && !failed; ++p)
            failed = flags[static_cast<std::size_t>(p)];
        report.insert(report.end(), {static_cast<double>(i + 1), band.rippleValue(), failed ? 1.0 : 0.0});
        report[0] += 1;
    }
    return report;
}

} // namespace

// Checks the view, its tests and the ripple test in turn, so callers can dereference the result.
// It is also handed over as the lookup for the shared state and fail commands.
TraceRippleLineController* rippleTestOfTrace(TraceView* view)
{
    return requireObject(requireObject(traceTestsOf(requireObject(view)))->traceRippleTest());
}

void registerRippleLimitsCommands(TraceCommandsHost* host, automation::ScpiCommands& commands)
{
    const BothTraceForms forms(commands, host);

    registerTestState(forms, "RLIMit[:STATe]", rippleTestOfTrace);
    forms.set("RLIMit:DATA", Types<LineTable<RippleLineData>>{},
              [](TraceView* view, const LineTable<RippleLineData>& table) {
                  TraceRippleLineController* test = rippleTestOfTrace(view);
                  replaceLinesFromTable(*test->rippleLineCollection(), *abscissaOfTrace(view), table,
                                        [](const RippleLineData& data, const vna::IAbscissa& abscissa) {
                                            // A negative ripple limit is raised to 0, so -0.5 is
                                            // stored as 0.
                                            return std::make_unique<TraceRippleLine>(
                                                static_cast<RippleType>(data.type), abscissa,
                                                utils::Range<double>{data.stimulusStart, data.stimulusStop},
                                                std::max(data.rippleLimit, 0.0));
                                        });
                  return ready();
              });
    forms.query("RLIMit:DATA", [](IScpiClient* client, TraceView* view) {
        sendRealData(
            client,
            lineTableReply(*rippleTestOfTrace(view)->rippleLineCollection(), [](const TraceRippleLine& band) {
                // std::array deduces a single element type, so the band type has to become a
                // double beside the other three.
                return std::array{static_cast<double>(static_cast<int>(band.type())), band.stimulusStart(),
                                  band.stimulusStop(), band.rippleLimit()};
            }));
    });
    forms.set("RLIMit:DISPlay:LINE", Types<bool>{}, [](TraceView* view, bool on) {
        rippleTestOfTrace(view)->setRippleLinesShown(on);
        return ready();
    });
    forms.query("RLIMit:DISPlay:LINE", [](IScpiClient* client, TraceView* view) {
        client->reply(formatInteger(rippleTestOfTrace(view)->rippleLinesShown()));
    });
    forms.set("RLIMit:DISPlay:SELect", Types<double>{}, [](TraceView* view, double number) {
        TraceRippleLineController* test = rippleTestOfTrace(view);
        const int count = test->rippleLineCollection()->size();
        const double truncated = std::trunc(number);
        // The comparison is made on the double, before the cast, because converting a number too
        // large for int is undefined. With three bands, 2.9 selects band 2, 0.4 band 1 and 1e12
        // band 3.
        const int band = truncated > count ? count : (truncated < 1 ? 1 : static_cast<int>(truncated));
        test->setRippleValueBand(band - 1);
        return ready();
    });
    forms.query("RLIMit:DISPlay:SELect", [](IScpiClient* client, TraceView* view) {
        // The controller counts bands from 0, the command from 1.
        client->reply(formatInteger(rippleTestOfTrace(view)->rippleValueBand() + 1));
    });
    forms.set("RLIMit:DISPlay:VALue", Types<TraceLimitEnums::TraceRippleValueType>{},
              [](TraceView* view, TraceLimitEnums::TraceRippleValueType type) {
                  rippleTestOfTrace(view)->setRippleValueType(type);
                  return ready();
              });
    forms.query("RLIMit:DISPlay:VALue", [](IScpiClient* client, TraceView* view) {
        client->reply(scpiEnumKeyword(rippleTestOfTrace(view)->rippleValueType()));
    });
    registerTestFail(forms, "RLIMit:FAIL", rippleTestOfTrace);
    forms.query("RLIMit:REPort[:DATA]", [](IScpiClient* client, TraceView* view) {
        // The result is unused; calling this first lets the check for the test come before the
        // check for measured data.
        rippleTestOfTrace(view);
        refuseUnmeasuredTrace(view);
        sendRealData(client, rippleReport(view));
    });
}

} // namespace dud::core
