// What the ratio measurement needs of the user receiver correctors to save and recall them: the
// records in order with their flags, each record's file form, and adding records back.
#pragma once

#include <QUuid>

#include <optional>

class QDataStream;

namespace dud::core {

class IReceiverCorrectorStore
{
public:
    virtual ~IReceiverCorrectorStore() = default;
    virtual int recordCount() const = 0;
    // A record made at run time: neither saved nor listed.
    virtual bool isTransient(int row) const = 0;
    virtual bool isEnabled(int row) const = 0;
    // Writes the record's file form (".rcor").
    virtual void serialize(int row, QDataStream& out) const = 0;
    // Removes every record.
    virtual void reset() = 0;
    // Reads one record and appends it disabled. Empty when the stream holds no readable record;
    // a null identifier when the record was readable but not added (no table, or already there).
    virtual std::optional<QUuid> appendFrom(QDataStream& in) = 0;
    virtual void setEnabled(const QUuid& identifier, bool enabled) = 0;
};

} // namespace dud::core
