// Shared pieces of the trace command groups: the keyword tables of the trace enumerations and
// the registration of a command in its two trace forms, "CALCulate#[:SELected]:" (the channel's
// active trace) and "CALCulate#:TRACe#:" (a trace by number).
#pragma once

#include <dud/core/collections/traceformat.h>
#include <dud/core/remote/handler.h>
#include <dud/core/remote/keyword_tables.h>
#include <dud/core/remote/lookups.h>
#include <dud/core/remote/reply_formats.h>
#include <dud/core/remote/trace_commands.h>
#include <dud/core/remote/trace_lookups.h>
#include <dud/core/tracetests/abscissaboundedrange.h>
#include <dud/core/traceviews/traceview.h>
#include <dud/utils/futures.h>
#include <dud/utils/range.h>

#include <netcalc/network/vnaenums.h>

#include <dud/automation/scpi_commands.h>

#include <dud/automation/parameter_type.h>

#include <QFuture>
#include <QObject>
#include <QPromise>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>

#include <string>
#include <string_view>
#include <vector>

namespace dud::core {

class MeasuringTraceBase;

// The trace a view shows; 200 when it shows none.
inline ITrace* dataTraceOf(TraceView* view)
{
    return requireObject(view->dataTrace());
}

// The view's trace as a measuring trace; `code` when it shows none or another kind of trace.
MeasuringTraceBase* measuringTraceOf(TraceView* view, short code);

template <> struct ScpiEnumTraits<trace::TraceFormat>
{
    static const auto& table() { return keywords::traceFormat; }
};
template <> struct ScpiEnumTraits<trace::MathOperation>
{
    static const auto& table() { return keywords::mathOperation; }
};
template <> struct ScpiEnumTraits<trace::SParameterConversionTypes>
{
    static const auto& table() { return keywords::sParameterConversion; }
};
template <> struct ScpiEnumTraits<trace::ElectricalDelayMedia>
{
    static const auto& table() { return keywords::electricalDelayMedia; }
};
template <> struct ScpiEnumTraits<trace::TimeDomainWindowType>
{
    static const auto& table() { return keywords::timeDomainWindow; }
};
template <> struct ScpiEnumTraits<vna::ReflectionType>
{
    static const auto& table() { return keywords::reflectionType; }
};
template <> struct ScpiEnumTraits<vna::SelectionType>
{
    static const auto& table() { return keywords::selectionType; }
};
template <> struct ScpiEnumTraits<vna::GatingWindowShape>
{
    static const auto& table() { return keywords::gatingWindowShape; }
};

namespace trace_forms {

using automation::IndexSuffix;
using automation::IScpiClient;
using automation::details::makeHandler;
using automation::details::Types;
using automation::details::WithClient;
using automation::details::WithoutClient;

inline std::string onActive(std::string_view tail)
{
    return "CALCulate#[:SELected]:" + std::string(tail);
}
inline std::string onNumbered(std::string_view tail)
{
    return "CALCulate#:TRACe#:" + std::string(tail);
}

// A set command on the active trace: body(TraceView*, parameters...) returns QFuture<void>.
template <class... P, class Body>
void setOnActive(automation::ScpiCommands& commands, TraceCommandsHost* host, std::string_view tail,
                 Types<P...>, Body body)
{
    commands.registerCommand(onActive(tail), makeHandler<WithoutClient, Types<IndexSuffix>, Types<P...>>(
                                                 [host, body](IndexSuffix channel, P... p) -> QFuture<void> {
                                                     return body(activeTraceFromSuffix(channel, host), p...);
                                                 }));
}
template <class... P, class Body>
void setOnNumbered(automation::ScpiCommands& commands, TraceCommandsHost* host, std::string_view tail,
                   Types<P...>, Body body)
{
    commands.registerCommand(
        onNumbered(tail), makeHandler<WithoutClient, Types<IndexSuffix, IndexSuffix>, Types<P...>>(
                              [host, body](IndexSuffix channel, IndexSuffix number, P... p) -> QFuture<void> {
                                  return body(traceFromSuffixes(channel, number, host), p...);
                              }));
}
// A query: body(IScpiClient*, TraceView*) sends the reply.
template <class Body>
void queryOnActive(automation::ScpiCommands& commands, TraceCommandsHost* host, std::string_view tail,
                   Body body)
{
    commands.registerCommand(onActive(tail) + "?",
                             makeHandler<WithClient, Types<IndexSuffix>, Types<>>(
                                 [host, body](IScpiClient* client, IndexSuffix channel) {
                                     body(client, activeTraceFromSuffix(channel, host));
                                 }));
}
template <class Body>
void queryOnNumbered(automation::ScpiCommands& commands, TraceCommandsHost* host, std::string_view tail,
                     Body body)
{
    commands.registerCommand(onNumbered(tail) + "?",
                             makeHandler<WithClient, Types<IndexSuffix, IndexSuffix>, Types<>>(
                                 [host, body](IScpiClient* client, IndexSuffix channel, IndexSuffix number) {
                                     body(client, traceFromSuffixes(channel, number, host));
                                 }));
}

// The four headers of a family in the order set/query on the active trace, set/query by number.
template <class P, class Setter, class Query>
void family(automation::ScpiCommands& commands, TraceCommandsHost* host, std::string_view tail, Setter setter,
            Query query)
{
    setOnActive(commands, host, tail, Types<P>{}, setter);
    queryOnActive(commands, host, tail, query);
    setOnNumbered(commands, host, tail, Types<P>{}, setter);
    queryOnNumbered(commands, host, tail, query);
}

inline QFuture<void> ready()
{
    return QtFuture::makeReadyFuture();
}

} // namespace trace_forms
} // namespace dud::core

namespace dud::core::trace_forms {

// Commands with a further suffix after the trace forms (a marker number): body(TraceView*, n, p...).
template <class Suffix, class... P, class Body>
void setOnActiveWith(automation::ScpiCommands& commands, TraceCommandsHost* host, std::string_view tail,
                     Types<P...>, Body body)
{
    commands.registerCommand(onActive(tail),
                             makeHandler<WithoutClient, Types<IndexSuffix, Suffix>, Types<P...>>(
                                 [host, body](IndexSuffix channel, Suffix n, P... p) -> QFuture<void> {
                                     return body(activeTraceFromSuffix(channel, host), n, p...);
                                 }));
}
template <class Suffix, class... P, class Body>
void setOnNumberedWith(automation::ScpiCommands& commands, TraceCommandsHost* host, std::string_view tail,
                       Types<P...>, Body body)
{
    commands.registerCommand(
        onNumbered(tail),
        makeHandler<WithoutClient, Types<IndexSuffix, IndexSuffix, Suffix>, Types<P...>>(
            [host, body](IndexSuffix channel, IndexSuffix number, Suffix n, P... p) -> QFuture<void> {
                return body(traceFromSuffixes(channel, number, host), n, p...);
            }));
}
template <class Suffix, class Body>
void queryOnActiveWith(automation::ScpiCommands& commands, TraceCommandsHost* host, std::string_view tail,
                       Body body)
{
    commands.registerCommand(onActive(tail) + "?",
                             makeHandler<WithClient, Types<IndexSuffix, Suffix>, Types<>>(
                                 [host, body](IScpiClient* client, IndexSuffix channel, Suffix n) {
                                     body(client, activeTraceFromSuffix(channel, host), n);
                                 }));
}
template <class Suffix, class Body>
void queryOnNumberedWith(automation::ScpiCommands& commands, TraceCommandsHost* host, std::string_view tail,
                         Body body)
{
    commands.registerCommand(
        onNumbered(tail) + "?",
        makeHandler<WithClient, Types<IndexSuffix, IndexSuffix, Suffix>, Types<>>(
            [host, body](IScpiClient* client, IndexSuffix channel, IndexSuffix number, Suffix n) {
                body(client, traceFromSuffixes(channel, number, host), n);
            }));
}

} // namespace dud::core::trace_forms

namespace dud::core {

// The parameter of a line table command: the count, then per line its type and its numbers, as
// LineTableRow<Row> gives them: the most lines read (maximumRows), the highest type (highestType)
// and the numbers after the type (numbers, pointers to members of Row).
template <class Row> struct LineTableRow;
template <class Row> struct LineTable
{
    std::vector<Row> rows;
};

} // namespace dud::core

namespace dud::core::trace_forms {

// The leading count of a line table: 214 below zero, -220 for not-a-number; truncated and capped.
inline int readTableCount(automation::_scpi_t* context, int cap)
{
    double count = 0;
    automation::ParameterType<double>::parse(count, context);
    if (std::isnan(count))
        throw automation::AutomationError(-220);
    if (count < 0)
        throw automation::AutomationError(214);
    return static_cast<int>(std::min(std::trunc(count), static_cast<double>(cap)));
}

// A line type: the number rounded half away from zero; -220 outside [0, highest].
inline std::int32_t readTableType(automation::_scpi_t* context, int highest)
{
    double type = 0;
    automation::ParameterType<double>::parse(type, context);
    const double rounded = std::round(type);
    if (!(rounded >= 0 && rounded <= highest))
        throw automation::AutomationError(-220);
    return static_cast<std::int32_t>(rounded);
}

// Registers each command in both trace forms, the active trace's first.
class BothTraceForms
{
public:
    BothTraceForms(automation::ScpiCommands& commands, TraceCommandsHost* host)
        : m_commands(commands), m_host(host)
    {}

    template <class... P, class Body> void set(std::string_view tail, Types<P...> types, Body body) const
    {
        setOnActive(m_commands, m_host, tail, types, body);
        setOnNumbered(m_commands, m_host, tail, types, body);
    }
    template <class Body> void query(std::string_view tail, Body body) const
    {
        queryOnActive(m_commands, m_host, tail, body);
        queryOnNumbered(m_commands, m_host, tail, body);
    }

private:
    automation::ScpiCommands& m_commands;
    TraceCommandsHost* m_host;
};

// The on/off switch of a trace test, set and query; the set finishes once the test has reacted.
// testOf(TraceView*) gives the test.
template <class TestOf>
void registerTestState(const BothTraceForms& forms, std::string_view tail, TestOf testOf)
{
    forms.set(tail, Types<bool>{}, [testOf](TraceView* view, bool on) {
        auto* test = testOf(view);
        test->setIsEnabled(on);
        // The test reacts to its enabled flag in a queued call: the next command sees the result.
        return utils::afterQueuedEvents(test);
    });
    forms.query(tail, [testOf](IScpiClient* client, TraceView* view) {
        client->reply(formatInteger(testOf(view)->isEnabled()));
    });
}

// Whether a trace test failed, as a query.
template <class TestOf>
void registerTestFail(const BothTraceForms& forms, std::string_view tail, TestOf testOf)
{
    forms.query(tail, [testOf](IScpiClient* client, TraceView* view) {
        auto* test = testOf(view);
        refuseUnmeasuredTrace(view);
        client->reply(formatInteger(test->isFailed()));
    });
}

// Replaces the lines of a test by make(row, abscissa) for each row of a line table.
template <class Lines, class Row, class Make>
void replaceLinesFromTable(Lines& lines, const vna::IAbscissa& abscissa, const LineTable<Row>& table,
                           Make make)
{
    std::vector<decltype(make(table.rows.front(), abscissa))> made;
    made.reserve(table.rows.size());
    for (const Row& row : table.rows)
        made.push_back(make(row, abscissa));
    lines.reset(std::move(made));
}

// The reply of a line table query: the count, then the numbers numbers(line) of each line.
template <class Lines, class Numbers> std::vector<double> lineTableReply(const Lines& lines, Numbers numbers)
{
    std::vector<double> table{static_cast<double>(lines.size())};
    for (int i = 0; i < lines.size(); ++i) {
        const auto values = numbers(*lines[i]);
        table.insert(table.end(), values.begin(), values.end());
    }
    return table;
}

} // namespace dud::core::trace_forms

namespace dud::automation::details {

template <class Row> struct ScpiParameter<core::LineTable<Row>>
{
    static void parse(core::LineTable<Row>& table, _scpi_t* context)
    {
        using Layout = core::LineTableRow<Row>;
        const int count = core::trace_forms::readTableCount(context, Layout::maximumRows);
        table.rows.reserve(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            Row row;
            row.type = core::trace_forms::readTableType(context, Layout::highestType);
            for (double Row::*number : Layout::numbers)
                ParameterType<double>::parse(row.*number, context);
            table.rows.push_back(row);
        }
    }
};

} // namespace dud::automation::details

namespace dud::core::trace_forms {

// The abscissa of the view's output; 200 when the view has none yet.
inline std::shared_ptr<vna::IAbscissa> abscissaOfTrace(TraceView* view)
{
    std::shared_ptr<vna::IAbscissa> abscissa = view->abscissa();
    requireObject(abscissa.get());
    return abscissa;
}

// A stimulus range a client wrote, ordered and cut to the sweep (the first and the last point of
// the abscissa): a test range beyond the sweep reads back as the sweep's end.
inline utils::Range<double> cutToSweep(utils::Range<double> range, const vna::IAbscissa& abscissa)
{
    if (range.min > range.max)
        std::swap(range.min, range.max);
    const utils::Range<double> sweep = AbscissaBoundedRange::pointsSpan(abscissa);
    if (!(sweep.min <= sweep.max))
        return range;
    // A value that is not a number stays as it is, for the test to refuse.
    const auto cut = [&sweep](double value) {
        return std::isnan(value) ? value : std::clamp(value, sweep.min, sweep.max);
    };
    return {cut(range.min), cut(range.max)};
}

} // namespace dud::core::trace_forms
