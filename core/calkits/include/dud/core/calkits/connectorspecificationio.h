// Connector files (".cn") and the connector record inside kit streams.
#pragma once

#include <dud/core/calkits/connectorspecification.h>
#include <dud/not_null.h>

#include <QDataStream>
#include <QObject>

#include <memory>

namespace dud::core {

class ConnectorSpecificationIO : public QObject
{
    Q_OBJECT

public:
    ConnectorSpecificationIO() = default;

    // The blank specification a reader starts from; null for an unknown media.
    static std::unique_ptr<IConnectorSpecification> createDefaultSpecification(int media);

    // Null when the file cannot be read or holds no usable media section.
    static std::unique_ptr<IConnectorSpecification> read(const QString& filePath);
    // Written through a temporary file that replaces the target once complete.
    static bool saveToFile(const QString& filePath, not_null<IConnectorSpecification*> connector);
    Q_INVOKABLE static bool saveToFile(const QString& filePath, IConnectorSpecification* connector);
    // The content of the connector's file.
    static QByteArray toBytes(IConnectorSpecification& connector);

    // Null for a wrong version, a map that does not read or names no known media.
    static std::unique_ptr<IConnectorSpecification> readSpecification(QDataStream& stream);
    static void writeSpecification(QDataStream& stream, not_null<const IConnectorSpecification*> connector);

    // Connector files larger than this are refused unread.
    static constexpr qint64 maximumFileSize = 1 << 20;
};

} // namespace dud::core
