/*
 * Registers the peak limit test commands of a trace and parses their eight-number data parameter.
 * Setting the data checks the two coded numbers while parsing, cuts the search and stimulus ranges
 * to the sweep, and picks the search mode from the range as sent. The query returns what the test
 * holds, in the order the parser reads it. All commands reach the test through peakTestOfTrace.
 */
#include <dud/core/remote/limit_commands.h>

#include "trace_command_support.h"

#include <dud/automation/parameter_type.h>
#include <dud/core/traceviews/traceview.h>
#include <dud/core/tracetests/tracepeaklinecontroller.h>
#include <dud/core/tracetests/tracetests.h>
#include <dud/core/traceviews/traceviewtests.h>

#include <netcalc/network/iabscissa.h>

#include <QtNumeric>

#include <cmath>

namespace dud::core {

// The eight parameters of "PLIMit:DATA".
struct PeakLimitData
{
    TracePeakEnums::TracePeakLimitType type{};
    TracePeakEnums::TracePeakPolarity polarity{};
    double stimulusStart = 0, stimulusStop = 0;
    double responseStart = 0, responseStop = 0;
    double searchStart = 0, searchStop = 0;
};

} // namespace dud::core

namespace dud::automation::details {

template <> struct ScpiParameter<core::PeakLimitData>
{
    static void parse(core::PeakLimitData& data, _scpi_t* context)
    {
        // Both codes are read as real numbers and checked below before they become enum values.
        double type = 0;
        double polarity = 0;
        ParameterType<double>::parse(type, context);
        ParameterType<double>::parse(polarity, context);
        // This list fixes the order on the wire; the query must list its values in the same order
        // for a reply to be usable as a set command.
        for (double* value : {&data.stimulusStart, &data.stimulusStop, &data.responseStart,
                              &data.responseStop, &data.searchStart, &data.searchStop})
            ParameterType<double>::parse(*value, context);
        const double rounded = std::round(type);
        // Written as a negation so that NaN, which fails both comparisons, is refused before the
        // cast to int. A type of 1.4 rounds to 1 and passes, while 2.5 rounds to 3 and is refused.
        if (!(rounded >= 0 && rounded <= 2))
            throw AutomationError(-220);
        data.type = static_cast<core::TracePeakEnums::TracePeakLimitType>(static_cast<int>(rounded));
        // Unlike the type, the polarity is not rounded: 0.5 is an error. Zero is compared exactly
        // because a relative comparison has no tolerance there.
        if (polarity == 0)
            data.polarity = core::TracePeakEnums::TracePeakPolarity::Negative;
        else if (qFuzzyCompare(polarity, 1.0))
            data.polarity = core::TracePeakEnums::TracePeakPolarity::Positive;
        else
            throw AutomationError(-220);
    }
};

} // namespace dud::automation::details

namespace dud::core {

namespace {

using namespace trace_forms;

// The tolerance is relative, about one part in 10^12: at 1e9 a difference of 0.0005 still counts
// as equal, but 0.01 does not.
bool nearlyEqual(double a, double b)
{
    return a == b || qFuzzyCompare(a, b);
}

} // namespace

TracePeakLineController* peakTestOfTrace(TraceView* view)
{
    return requireObject(requireObject(traceTestsOf(requireObject(view)))->tracePeakTest());
}

void registerPeakLimitsCommands(TraceCommandsHost* host, automation::ScpiCommands& commands)
{
    const BothTraceForms forms(commands, host);

    forms.set("PLIMit:DATA", Types<PeakLimitData>{}, [](TraceView* view, const PeakLimitData& data) {
        // Test and abscissa are fetched before the first setter, so an exception from either
        // leaves the settings unchanged.
        TracePeakLineController* test = peakTestOfTrace(view);
        const std::shared_ptr<vna::IAbscissa> abscissa = abscissaOfTrace(view);
        test->setPeakPolarity(data.polarity);
        test->setPeakLimitType(data.type);
        test->setSearchRange(cutToSweep({data.searchStart, data.searchStop}, *abscissa));
        test->setStimulusRange(cutToSweep({data.stimulusStart, data.stimulusStop}, *abscissa));
        // Response limits are not positions on the sweep axis, so they are stored uncut.
        test->setResponseRange({data.responseStart, data.responseStop});
        // The whole sweep as sent (not as cut): from its first to its last point.
        const utils::Range<double> sweep = AbscissaBoundedRange::pointsSpan(*abscissa);
        // With a sweep from 1e9 to 2e9, sending exactly those ends selects CurrentSpan. Sending
        // 0.5e9 to 3e9 selects Range, although it covers the whole sweep.
        const bool wholeSpan =
            nearlyEqual(data.searchStart, sweep.min) && nearlyEqual(data.searchStop, sweep.max);
        test->setSearchMode(wholeSpan ? TracePeakLineController::SearchMode::CurrentSpan
                                      : TracePeakLineController::SearchMode::Range);
        return ready();
    });
    forms.query("PLIMit:DATA", [](IScpiClient* client, TraceView* view) {
        const TracePeakLineController* test = peakTestOfTrace(view);
        // The ranges come from the test, so after cutting they can differ from what the client
        // sent. The codes become doubles to fit the one list.
        const double values[] = {static_cast<double>(static_cast<int>(test->peakLimitType())),
                                 static_cast<double>(static_cast<int>(test->peakPolarity())),
                                 test->stimulusStart(),
                                 test->stimulusStop(),
                                 test->responseStart(),
                                 test->responseStop(),
                                 test->searchStart(),
                                 test->searchStop()};
        client->reply(formatRealList(std::span<const double>(values)));
    });
    registerTestState(forms, "PLIMit[:STATe]", peakTestOfTrace);
    forms.set("PLIMit:DISPlay[:STATe]", Types<bool>{}, [](TraceView* view, bool on) {
        peakTestOfTrace(view)->setPeakLinesShown(on);
        return ready();
    });
    forms.query("PLIMit:DISPlay[:STATe]", [](IScpiClient* client, TraceView* view) {
        client->reply(formatInteger(peakTestOfTrace(view)->peakLinesShown()));
    });
    registerTestFail(forms, "PLIMit:FAIL", peakTestOfTrace);
}

} // namespace dud::core
