/*
 * Gives the number of columns in each row for a layout type. Fixed types come from a table; Auto,
 * whose entry is empty, is worked out from the item count. slotCount() adds up the same table, so
 * fittingType() can look for a fixed type with exactly the wanted number of slots. The
 * LayoutHelper methods that take a type as a plain int check its range before the cast; a number
 * outside it is treated as Auto or yields 0 or an empty name.
 */
#include "layoutconstants.h"

#include <cmath>

namespace dud::core::layout {

namespace {

// Grid4x4 has to stay the last enumerator, as the range check and the search in fittingType() end
// here.
constexpr int lastType = static_cast<int>(LayoutType::Grid4x4);

bool known(int type)
{
    return type >= 0 && type <= lastType;
}

} // namespace

QList<int> rowsOfType(LayoutType type)
{
    switch (type) {
    case LayoutType::Single:
        return {1};
    case LayoutType::Horizontal2:
        return {1, 1};
    case LayoutType::Vertical2:
        return {2};
    case LayoutType::Horizontal3:
        return {1, 1, 1};
    case LayoutType::Vertical3:
        return {3};
    case LayoutType::Mixed1Top2Bottom:
        return {1, 2};
    case LayoutType::Horizontal4:
        return {1, 1, 1, 1};
    case LayoutType::Grid2x2:
        return {2, 2};
    case LayoutType::Grid2x3:
        return {2, 2, 2};
    case LayoutType::Grid3x2:
        return {3, 3};
    case LayoutType::Grid3x3:
        return {3, 3, 3};
    case LayoutType::Grid2x4:
        return {2, 2, 2, 2};
    case LayoutType::Grid4x2:
        return {4, 4};
    case LayoutType::Grid3x4:
        return {3, 3, 3, 3};
    case LayoutType::Grid4x3:
        return {4, 4, 4};
    case LayoutType::Grid4x4:
        return {4, 4, 4, 4};
    case LayoutType::Auto:
        break;
    }
    return {};
}

QList<int> automaticRows(int count)
{
    if (count <= 0)
        return {};
    const int s = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(count))));
    const int l = static_cast<int>(std::floor(std::sqrt(static_cast<double>(count))));
    if (s == l)
        return QList<int>(s, s);
    const int square = l * l;
    QList<int> rows;
    // A few extra items go into the l rows from the bottom up: 5 gives l = 2 and s = 3, and as 5 <
    // 6, {2, 2} becomes {2, 3}.
    if (count < square + s - 1) {
        rows = QList<int>(l, l);
        int filled = square;
        for (int row = static_cast<int>(rows.size()) - 1; filled < count;
             row = row == 0 ? static_cast<int>(rows.size()) - 1 : row - 1) {
            ++rows[row];
            ++filled;
        }
    } else {
        // Otherwise a grid one larger is thinned from the top down: 7 turns {3, 3, 3} into {2, 2,
        // 3}. In both branches the lower rows end up the fuller ones.
        rows = QList<int>(l + 1, l + 1);
        int filled = (l + 1) * (l + 1);
        for (int row = 0; filled > count; row = (row + 1) % static_cast<int>(rows.size())) {
            --rows[row];
            --filled;
        }
    }
    return rows;
}

QList<int> rowStructure(LayoutType type, int count)
{
    const QList<int> rows = rowsOfType(type);
    return rows.isEmpty() ? automaticRows(count) : rows;
}

int slotCount(LayoutType type)
{
    int sum = 0;
    for (int columns : rowsOfType(type))
        sum += columns;
    return sum;
}

LayoutType fittingType(LayoutType type, int count)
{
    if (type == LayoutType::Auto || slotCount(type) == count)
        return type;
    // Several types can share a count, as Horizontal4 and Grid2x2 do with 4; the one with the
    // lowest value wins.
    for (int candidate = 1; candidate <= lastType; ++candidate) {
        if (slotCount(static_cast<LayoutType>(candidate)) == count)
            return static_cast<LayoutType>(candidate);
    }
    return LayoutType::Auto;
}

QList<int> LayoutHelper::rowStructure(int type, int count) const
{
    return layout::rowStructure(known(type) ? static_cast<LayoutType>(type) : LayoutType::Auto, count);
}

int LayoutHelper::slotCount(int type) const
{
    return known(type) ? layout::slotCount(static_cast<LayoutType>(type)) : 0;
}

int LayoutHelper::fittingType(int type, int count) const
{
    return static_cast<int>(
        layout::fittingType(known(type) ? static_cast<LayoutType>(type) : LayoutType::Auto, count));
}

QString LayoutHelper::typeName(int type) const
{
    return known(type) ? layoutTypeName(static_cast<LayoutType>(type)) : QString();
}

int LayoutHelper::typeFromName(const QString& name) const
{
    return static_cast<int>(layoutTypeFromName(name));
}

} // namespace dud::core::layout
