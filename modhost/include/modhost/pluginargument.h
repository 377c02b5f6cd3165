// One command-line option that a plug-in declares in its metadata.
#pragma once

#include <QString>

namespace Modhost {

struct PluginArgument
{
    QString name;
    QString parameter; // value name; empty for a flag option
    QString description;

    bool operator==(const PluginArgument&) const = default;
};

} // namespace Modhost
