// The list model of a measurement's user power correctors, one row per record in insertion order.
#pragma once

#include <dud/core/powercorrection/powercorrectorrecord.h>
#include <dud/objkit/collections.h>

namespace dud::core {

class PowerCorrectorsCollection : public objkit::CollectionBase<PowerCorrectorRecord>
{
    Q_OBJECT

public:
    enum Roles
    {
        TypeRole = 256,
        PortsRole = 257,
        DateRole = 258,
    };

    explicit PowerCorrectorsCollection(QObject* parent = nullptr);
    ~PowerCorrectorsCollection() override;

    QVariant get(int row, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    // A row outside the list is ignored.
    void replaceAt(int row, PowerCorrectorRecord record);
};

} // namespace dud::core
