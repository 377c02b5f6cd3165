#pragma once
// Layout types of the channel grid and their row structures (columns per row, top to bottom).

#include <QList>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <dud/core/collections/layouttype.h>

namespace dud::core::layout {

// The table's rows of a type; empty for Auto and for values outside the enumeration.
QList<int> rowsOfType(LayoutType type);
// The automatic structure for count items (no rows for 0 or less).
QList<int> automaticRows(int count);
// The rows a grid of count items shows in layout type.
QList<int> rowStructure(LayoutType type, int count);
// Sum of the rows of a type (0 for Auto).
int slotCount(LayoutType type);
// type when its slots equal count (or it is Auto); else the first type in enumerator order with
// count slots; else Auto.
LayoutType fittingType(LayoutType type, int count);

// The enumeration as QML sees it: LayoutConstants.Grid2x2, ...
namespace qml {
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(dud::core::layout)
QML_NAMED_ELEMENT(LayoutConstants)
} // namespace qml

// The row functions for QML.
class LayoutHelper : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    Q_INVOKABLE QList<int> rowStructure(int type, int count) const;
    Q_INVOKABLE int slotCount(int type) const;
    Q_INVOKABLE int fittingType(int type, int count) const;
    Q_INVOKABLE QString typeName(int type) const;
    Q_INVOKABLE int typeFromName(const QString& name) const;
};

} // namespace dud::core::layout
