// How the views arrange a channel's diagrams (and the channels of the application).
#pragma once

#include <QObject>
#include <QString>

namespace dud::core::layout {

Q_NAMESPACE

enum class LayoutType
{
    Auto = 0,
    Single,
    Horizontal2,
    Vertical2,
    Horizontal3,
    Vertical3,
    Mixed1Top2Bottom,
    Horizontal4,
    Grid2x2,
    Grid2x3,
    Grid3x2,
    Grid2x4,
    Grid4x2,
    Grid3x3,
    Grid3x4,
    Grid4x3,
    Grid4x4,
};
Q_ENUM_NS(LayoutType)

// Written as the enumerator's name; a text that names no enumerator reads as Auto.
QString layoutTypeName(LayoutType type);
LayoutType layoutTypeFromName(const QString& name);

} // namespace dud::core::layout
