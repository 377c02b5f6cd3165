// What the limit and ripple tests share about their lines and tables of lines: a line's stimulus
// signals, the line of a row, its type set from a table value, the lines moved onto a new
// abscissa, rows removed by index, and a line's row announced as changed.
#pragma once

#include <dud/core/collections/boundedrange.h>
#include <dud/core/tracetests/abscissaboundedrange.h>
#include <dud/core/tracetests/tracetestenums.h>
#include <netcalc/network/iabscissa.h>

#include <QList>
#include <QModelIndex>
#include <QObject>
#include <QVariant>

#include <algorithm>
#include <functional>
#include <memory>

namespace dud::core::linetables {

// The line's stimulusStartChanged, stimulusStopChanged and stimulusRangeChanged follow its
// stimulus interval.
template <class Line> void relayStimulusSignals(Line* line, const AbscissaBoundedRange& stimulus)
{
    QObject::connect(&stimulus, &BoundedRangeSignals::minChanged, line, &Line::stimulusStartChanged);
    QObject::connect(&stimulus, &BoundedRangeSignals::maxChanged, line, &Line::stimulusStopChanged);
    QObject::connect(&stimulus, &BoundedRangeSignals::rangeChanged, line, &Line::stimulusRangeChanged);
}

// The line of a row; null outside the rows.
template <class Collection> auto lineAt(const Collection& collection, int row) -> decltype(collection[row])
{
    if (row < 0 || row >= collection.size())
        return nullptr;
    return collection[row];
}

// Sets the line's type from a table value; false, leaving the line, unless the value is a number
// that names a type.
template <class Line> bool setType(Line& line, const QVariant& value)
{
    bool ok = false;
    const int type = value.toInt(&ok);
    if (!ok || !isEnumValue<typename Line::Type>(type))
        return false;
    line.setType(static_cast<typename Line::Type>(type));
    return true;
}

// Every line of `lines` takes `abscissa` for its stimulus; nothing without one.
template <class Lines> void rebase(Lines& lines, const std::shared_ptr<vna::IAbscissa>& abscissa)
{
    if (!abscissa)
        return;
    for (auto* line : lines)
        line->setStimulusAbscissa(*abscissa);
}

// remove(row) for each row named, the highest first; a row named twice is removed once.
template <class Remove> void removeRows(QList<int> rows, Remove remove)
{
    std::sort(rows.begin(), rows.end(), std::greater<>());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    for (int row : rows)
        remove(row);
}

// The model's dataChanged for `roles` of the line's row; nothing when the line has no row.
template <class Collection, class Line>
void announceRow(Collection& collection, const Line* line, const QList<int>& roles)
{
    const int row = collection.indexOf(line);
    if (row < 0)
        return;
    const QModelIndex at = collection.index(row, 0);
    emit collection.dataChanged(at, at, roles);
}

} // namespace dud::core::linetables
