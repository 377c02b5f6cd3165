/*
 * Lets a client replace, list and show a trace's limit lines and read reports on them. A line
 * covers a range of sweep points; the full report joins these ranges with the limit values at each
 * point and the test's failure flags, while the shorter reports use the flags without the lines.
 * Stimulus values come from the trace's abscissa, whose point indices also index the flags. The
 * report queries check for a limit test and for measured data before they compute anything.
 */
#include <dud/core/remote/limit_commands.h>
#include <dud/core/remote/trace_commands.h>

#include "trace_command_support.h"

#include <dud/automation/parameter_type.h>
#include <dud/core/traceviews/traceview.h>
#include <dud/core/tracetests/tracelimitline.h>
#include <dud/core/tracetests/tracelimitlinecontroller.h>
#include <dud/core/tracetests/tracetests.h>
#include <dud/core/traceviews/traceviewtests.h>
#include <dud/utils/position.h>

#include <netcalc/network/iabscissa.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>

namespace dud::core {

// "LIMit:DATA": the count, then per line its type (0 to 3) and four numbers.
template <> struct LineTableRow<LimitLineData>
{
    static constexpr int maximumRows = maximumTableLines;
    // A row's type number is cast to TraceLimitType when its line is built, so this bound must
    // stay within the values of that enum.
    static constexpr int highestType = 3;
    // The member order is the column order after the type. The LIMit:DATA query lists its values
    // in the same order, and the two must change together for a reply to be usable as a set.
    static constexpr std::array numbers{&LimitLineData::stimulusStart, &LimitLineData::stimulusStop,
                                        &LimitLineData::responseStart, &LimitLineData::responseStop};
};

} // namespace dud::core

namespace dud::core {

namespace {

using namespace trace_forms;
using automation::AutomationError;
using Type = TraceLimitEnums::TraceLimitType;

// A point without a flag counts as not failed, so callers may ask about points past the end of the
// flags.
bool flagAt(const std::vector<bool>& flags, int point)
{
    return point >= 0 && static_cast<std::size_t>(point) < flags.size() &&
           flags[static_cast<std::size_t>(point)];
}

} // namespace

TraceLimitLineController* limitTestOfTrace(TraceView* view)
{
    return requireObject(requireObject(traceTestsOf(requireObject(view)))->traceLimitTest());
}

// Returns the first and last covered point, both included. The empty range is {0, -1}, over which
// a loop from first to last does not run.
std::pair<int, int> limitLinePointRange(TraceView* view, const TraceLimitLine& line)
{
    const std::shared_ptr<vna::IAbscissa> abscissa = abscissaOfTrace(view);
    if (abscissa->size() == 0)
        return {0, -1};
    switch (line.type()) {
    case Type::Max:
    case Type::Min:
        return {utils::rightBorder(abscissa->positionOf(line.stimulusStart())),
                utils::leftBorder(abscissa->positionOf(line.stimulusStop()))};
    // A Single line sits on the one point nearest its stimulus start; its stimulus stop plays no
    // part here.
    case Type::Single: {
        const int point = abscissa->nearestIndex(line.stimulusStart());
        return {point, point};
    }
    default:
        // An Off line covers no point.
        return {0, -1};
    }
}

// Gives four numbers per point: the stimulus, the state, the upper limit and the lower limit, so
// point 3 fills entries 12 to 15. The state is -1 where no line covers the point, 0 where it
// failed and 1 where it passed. A limit stays 0 where no line sets it.
std::vector<double> limitReportAll(TraceView* view)
{
    const std::shared_ptr<vna::IAbscissa> abscissa = abscissaOfTrace(view);
    const TraceLimitLineController* test = limitTestOfTrace(view);
    // A negative size would become a huge number in the cast to std::size_t below.
    const int points = std::max(abscissa->size(), 0);
    std::vector<double> report(static_cast<std::size_t>(points) * 4, 0.0);
    for (int p = 0; p < points; ++p) {
        report[4 * p] = abscissa->at(p);
        report[4 * p + 1] = -1;
    }
    const TraceLimitLineCollection* lines = test->limitLineCollection();
    for (int i = 0; i < lines->size(); ++i) {
        const TraceLimitLine& line = *(*lines)[i];
        const auto [first, last] = limitLinePointRange(view, line);
        // Cutting the range to the report's points keeps the writes inside the vector. Where two
        // lines of one type overlap, the later one in the collection decides the limit; a Max and
        // a Min line fill different columns and can share a point.
        for (int p = std::max(first, 0); p <= std::min(last, points - 1); ++p) {
            // The flag belongs to the point and not to the line, so all lines over a failed point
            // write the same 0.
            report[4 * p + 1] = flagAt(test->testResult(), p) ? 0 : 1;
            const double y = line.responseAt(abscissa->at(p));
            if (line.type() == Type::Max) {
                report[4 * p + 2] = y;
            } else if (line.type() == Type::Min) {
                report[4 * p + 3] = y;
            } else if (line.type() == Type::Single) {
                // A Single line supplies both limits at its point: its response start goes to the
                // lower column and its response stop to the upper.
                report[4 * p + 3] = line.responseStart();
                report[4 * p + 2] = line.responseStop();
            }
        }
    }
    return report;
}

std::vector<double> limitFailedStimuli(TraceView* view)
{
    const std::shared_ptr<vna::IAbscissa> abscissa = abscissaOfTrace(view);
    const std::vector<bool>& flags = limitTestOfTrace(view)->testResult();
    std::vector<double> failed;
    // The index is used on both the flags and the abscissa, so the shorter of the two ends the
    // loop.
    const int points = std::min(abscissa->size(), static_cast<int>(flags.size()));
    for (int p = 0; p < points; ++p)
        if (flags[static_cast<std::size_t>(p)])
            failed.push_back(abscissa->at(p));
    return failed;
}

int limitFailedPointCount(TraceView* view)
{
    const std::vector<bool>& flags = limitTestOfTrace(view)->testResult();
    return static_cast<int>(std::count(flags.begin(), flags.end(), true));
}

void registerSimpleLimitsCommands(TraceCommandsHost* host, automation::ScpiCommands& commands)
{
    const BothTraceForms forms(commands, host);

    registerTestState(forms, "LIMit[:STATe]", limitTestOfTrace);
    forms.set("LIMit:DATA", Types<LineTable<LimitLineData>>{},
              [](TraceView* view, const LineTable<LimitLineData>& table) {
                  TraceLimitLineController* test = limitTestOfTrace(view);
                  // The lines are built against the trace's abscissa at the time of the command.
                  // The stimulus ends go through cutToSweep first, while the responses are taken
                  // as sent.
                  replaceLinesFromTable(*test->limitLineCollection(), *abscissaOfTrace(view), table,
                                        [](const LimitLineData& data, const vna::IAbscissa& abscissa) {
                                            return std::make_unique<TraceLimitLine>(
                                                static_cast<Type>(data.type), abscissa,
                                                cutToSweep({data.stimulusStart, data.stimulusStop}, abscissa),
                                                utils::Range<double>{data.responseStart, data.responseStop});
                                        });
                  return ready();
              });
    forms.query("LIMit:DATA", [](IScpiClient* client, TraceView* view) {
        sendRealData(
            client,
            lineTableReply(*limitTestOfTrace(view)->limitLineCollection(), [](const TraceLimitLine& line) {
                return std::array{static_cast<double>(static_cast<int>(line.type())), line.stimulusStart(),
                                  line.stimulusStop(), line.responseStart(), line.responseStop()};
            }));
    });
    forms.set("LIMit:DISPlay[:STATe]", Types<bool>{}, [](TraceView* view, bool on) {
        limitTestOfTrace(view)->setLimitLinesShown(on);
        return ready();
    });
    forms.query("LIMit:DISPlay[:STATe]", [](IScpiClient* client, TraceView* view) {
        client->reply(formatInteger(limitTestOfTrace(view)->limitLinesShown()));
    });
    registerTestFail(forms, "LIMit:FAIL", limitTestOfTrace);
    // The reports read the trace's data: refused while it holds none.
    const auto measuredTest = [](TraceView* view) {
        // The result is dropped: the call is made for its checks, and it lets a missing limit test
        // be reported ahead of missing data.
        limitTestOfTrace(view);
        refuseUnmeasuredTrace(view);
    };
    forms.query("LIMit:REPort:ALL", [measuredTest](IScpiClient* client, TraceView* view) {
        measuredTest(view);
        sendRealData(client, limitReportAll(view));
    });
    forms.query("LIMit:REPort:POINts", [measuredTest](IScpiClient* client, TraceView* view) {
        measuredTest(view);
        client->reply(formatInteger(limitFailedPointCount(view)));
    });
    forms.query("LIMit:REPort[:DATA]", [measuredTest](IScpiClient* client, TraceView* view) {
        measuredTest(view);
        sendRealData(client, limitFailedStimuli(view));
    });
}

} // namespace dud::core
