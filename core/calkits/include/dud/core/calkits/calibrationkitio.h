// Kit files (".ckit"): a data stream of the kit's texts, its standard records and their SOLT
// and TRL classes.
#pragma once

#include <dud/core/calkits/calibrationkit.h>
#include <dud/utils/savefile.h>

#include <QDataStream>
#include <expected>

namespace dud::core {

class CalibrationKitLibrary;

class CalibrationKitIO : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    static std::unique_ptr<CalibrationKit> deserialize(QDataStream& stream, ConnectorCollection* connectors);
    static std::unique_ptr<CalibrationKit> deserialize(const QString& filePath,
                                                       ConnectorCollection* connectors);
    Q_INVOKABLE static void deserialize(const QString& filePath, dud::core::CalibrationKitLibrary* library);
    static void serialize(QDataStream& stream, const ICalibrationKit& kit);
    // Written through a temporary file that replaces the target once complete.
    Q_INVOKABLE static bool serialize(const QString& filePath, dud::core::ICalibrationKit* kit);
    // The kit's file, replaced only once every byte is on the disk; why it failed otherwise.
    static std::expected<void, utils::FileSaveError> save(const QString& filePath, const ICalibrationKit& kit);
    static QByteArray toBytes(const ICalibrationKit& kit);
};

// The kit file suffix for file choosers.
class KitExtensions : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString base READ base CONSTANT)

public:
    using QObject::QObject;
    QString base() const { return QStringLiteral("ckit"); }
};

} // namespace dud::core
