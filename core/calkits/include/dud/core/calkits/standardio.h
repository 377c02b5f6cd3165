// The records of standards inside kit streams.
#pragma once

#include <dud/core/calkits/standardview.h>

#include <QDataStream>

namespace dud::core {

class StandardIO
{
public:
    static int version() { return 1; }

    static void serialize(QDataStream& stream, IStandard* standard);
    // Null when the record does not read; counts larger than the stream, data lists that do not
    // match and connectors that do not suit the standard are refused.
    static std::unique_ptr<IStandard> deserialize(QDataStream& stream);
    static void serialize(QDataStream& stream, StandardView* view);
    static std::unique_ptr<StandardView> deserialize(QDataStream& stream, ConnectorCollection* connectors,
                                                     std::shared_ptr<INameValidator> nameValidator);

private:
    static bool readTract(QDataStream& stream, ITractView* view);
    static void writeTract(QDataStream& stream, ITractView* view);
};

} // namespace dud::core
