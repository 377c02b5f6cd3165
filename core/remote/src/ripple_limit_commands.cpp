#include <dud/core/remote/limit_commands.h>

#include "trace_command_support.h"

#include <dud/core/traces/traceview.h>
#include <dud/core/tracetests/tracerippleline.h>
#include <dud/core/tracetests/traceripplelinecontroller.h>
#include <dud/core/tracetests/tracetests.h>
#include <dud/core/tracetests/traceviewtests.h>
#include <dud/utils/position.h>

#include <netcalc/network/iabscissa.h>

#include <algorithm>
#include <memory>

namespace dud::core {

// The most bands one "RLIMit:DATA" reads.
inline constexpr int maximumRippleBands = 12;

struct RippleLineData
{
    std::int32_t type = 0;
    double stimulusStart = 0;
    double stimulusStop = 0;
    double rippleLimit = 0;
};

// The parameter of "RLIMit:DATA": the count, then four values per band.
struct RippleLineTable
{
    std::vector<RippleLineData> bands;
};

template <> struct ScpiEnumTraits<TraceLimitEnums::TraceRippleValueType>
{
    static const auto& table() { return keywords::rippleValueType; }
};

} // namespace dud::core

namespace dud::automation::details {

template <> struct ScpiParameter<core::RippleLineTable>
{
    static void parse(core::RippleLineTable& table, _scpi_t* context)
    {
        const int bands = core::trace_forms::readTableCount(context, core::maximumRippleBands);
        table.bands.reserve(static_cast<std::size_t>(bands));
        for (int i = 0; i < bands; ++i) {
            core::RippleLineData band;
            band.type = core::trace_forms::readTableType(context, 1);
            ParameterType<double>::parse(band.stimulusStart, context);
            ParameterType<double>::parse(band.stimulusStop, context);
            ParameterType<double>::parse(band.rippleLimit, context);
            table.bands.push_back(band);
        }
    }
};

} // namespace dud::automation::details

namespace dud::core {

namespace {

using namespace trace_forms;
using RippleType = TraceLimitEnums::TraceRippleType;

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

TraceRippleLineController* rippleTestOfTrace(TraceView* view)
{
    return requireObject(requireObject(traceTestsOf(requireObject(view)))->traceRippleTest());
}

void registerRippleLimitsCommands(TraceCommandsHost* host, automation::ScpiCommands& commands)
{
    const auto both = [&](std::string_view tail, auto types, auto body) {
        setOnActive(commands, host, tail, types, body);
        setOnNumbered(commands, host, tail, types, body);
    };
    const auto bothQueries = [&](std::string_view tail, auto body) {
        queryOnActive(commands, host, tail, body);
        queryOnNumbered(commands, host, tail, body);
    };

    both("RLIMit[:STATe]", Types<bool>{}, [](TraceView* view, bool on) {
        TraceRippleLineController* test = rippleTestOfTrace(view);
        test->setIsEnabled(on);
        return afterQueuedWork(test);
    });
    bothQueries("RLIMit[:STATe]", [](IScpiClient* client, TraceView* view) {
        client->reply(formatInteger(rippleTestOfTrace(view)->isEnabled()));
    });
    both("RLIMit:DATA", Types<RippleLineTable>{}, [](TraceView* view, const RippleLineTable& table) {
        TraceRippleLineController* test = rippleTestOfTrace(view);
        const std::shared_ptr<vna::IAbscissa> abscissa = abscissaOfTrace(view);
        std::vector<std::unique_ptr<TraceRippleLine>> bands;
        bands.reserve(table.bands.size());
        for (const RippleLineData& data : table.bands)
            bands.push_back(
                std::make_unique<TraceRippleLine>(static_cast<RippleType>(data.type), *abscissa,
                                                  utils::Range<double>{data.stimulusStart, data.stimulusStop},
                                                  std::max(data.rippleLimit, 0.0)));
        test->rippleLineCollection()->reset(std::move(bands));
        return ready();
    });
    bothQueries("RLIMit:DATA", [](IScpiClient* client, TraceView* view) {
        const TraceRippleLineCollection* bands = rippleTestOfTrace(view)->rippleLineCollection();
        std::vector<double> table{static_cast<double>(bands->size())};
        for (int i = 0; i < bands->size(); ++i) {
            const TraceRippleLine& band = *(*bands)[i];
            table.insert(table.end(), {static_cast<double>(static_cast<int>(band.type())),
                                       band.stimulusStart(), band.stimulusStop(), band.rippleLimit()});
        }
        sendRealData(client, table);
    });
    both("RLIMit:DISPlay:LINE", Types<bool>{}, [](TraceView* view, bool on) {
        rippleTestOfTrace(view)->setRippleLinesShown(on);
        return ready();
    });
    bothQueries("RLIMit:DISPlay:LINE", [](IScpiClient* client, TraceView* view) {
        client->reply(formatInteger(rippleTestOfTrace(view)->rippleLinesShown()));
    });
    both("RLIMit:DISPlay:SELect", Types<double>{}, [](TraceView* view, double number) {
        TraceRippleLineController* test = rippleTestOfTrace(view);
        const int count = test->rippleLineCollection()->size();
        const double truncated = std::trunc(number);
        const int band = truncated > count ? count : (truncated < 1 ? 1 : static_cast<int>(truncated));
        test->setRippleValueBand(band - 1);
        return ready();
    });
    bothQueries("RLIMit:DISPlay:SELect", [](IScpiClient* client, TraceView* view) {
        client->reply(formatInteger(rippleTestOfTrace(view)->rippleValueBand() + 1));
    });
    both("RLIMit:DISPlay:VALue", Types<TraceLimitEnums::TraceRippleValueType>{},
         [](TraceView* view, TraceLimitEnums::TraceRippleValueType type) {
             rippleTestOfTrace(view)->setRippleValueType(type);
             return ready();
         });
    bothQueries("RLIMit:DISPlay:VALue", [](IScpiClient* client, TraceView* view) {
        client->reply(scpiEnumKeyword(rippleTestOfTrace(view)->rippleValueType()));
    });
    bothQueries("RLIMit:FAIL", [](IScpiClient* client, TraceView* view) {
        client->reply(formatInteger(rippleTestOfTrace(view)->isFailed()));
    });
    bothQueries("RLIMit:REPort[:DATA]",
                [](IScpiClient* client, TraceView* view) { sendRealData(client, rippleReport(view)); });
}

} // namespace dud::core
