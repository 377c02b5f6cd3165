// The trace test command groups: the limit-line test with its line table and point reports, the
// peak test with its window and search range, and the ripple test with its bands.
#pragma once

#include <dud/automation/scpi_commands.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace dud::core {

class TraceCommandsHost;
class TraceLimitLine;
class TraceLimitLineController;
class TracePeakLineController;
class TraceRippleLineController;
class TraceView;

// One limit line as the table commands carry it.
struct LimitLineData
{
    std::int32_t type = 0;
    double stimulusStart = 0;
    double stimulusStop = 0;
    double responseStart = 0;
    double responseStop = 0;
};

// The most lines one table command reads; further values are left unread.
inline constexpr int maximumTableLines = 100;

// The limit test of the view's tests; 200 when the view or its tests are missing.
TraceLimitLineController* limitTestOfTrace(TraceView* view);
// The first and last point a line covers; first above last when it covers none.
std::pair<int, int> limitLinePointRange(TraceView* view, const TraceLimitLine& line);
// Per point: stimulus, result (1 passed, 0 failed, -1 no line), Max limit, Min limit.
std::vector<double> limitReportAll(TraceView* view);
std::vector<double> limitFailedStimuli(TraceView* view);
int limitFailedPointCount(TraceView* view);

// Registers the 20 limit-line headers.
void registerSimpleLimitsCommands(TraceCommandsHost* host, automation::ScpiCommands& commands);

// The peak test of the view's tests; 200 when the view or its tests are missing.
TracePeakLineController* peakTestOfTrace(TraceView* view);
// Registers the 14 peak-limit headers.
void registerPeakLimitsCommands(TraceCommandsHost* host, automation::ScpiCommands& commands);

// The ripple test of the view's tests; 200 when the view or its tests are missing.
TraceRippleLineController* rippleTestOfTrace(TraceView* view);
// Registers the 24 ripple-limit headers.
void registerRippleLimitsCommands(TraceCommandsHost* host, automation::ScpiCommands& commands);

} // namespace dud::core
