// What the host hands every plug-in at initialization.
#pragma once

class QAbstractItemModel;

namespace Modhost {

class ObjectPool;

struct PluginContext
{
    ObjectPool* pool = nullptr;
    QAbstractItemModel* pluginsModel = nullptr;
};

} // namespace Modhost
