// Enumerations of connector specifications and the name-validator interface.
#pragma once

#include <QObject>
#include <QString>

namespace dud::core {

namespace ConnectorEnums {
Q_NAMESPACE
Q_CLASSINFO("RegisterEnumClassesUnscoped", "false")

// Stored as integers in connector files and kit streams.
enum class MediaType
{
    Coaxial = 0,
    Waveguide = 1,
    NonCoaxial = 2,
};
Q_ENUM_NS(MediaType)

enum class ImportType
{
    Predefined = 0,
    User = 1,
};
Q_ENUM_NS(ImportType)

enum class Gender
{
    Male = 0,
    Female = 1,
    None = 2,
};
Q_ENUM_NS(Gender)

enum class Status
{
    Valid = 0,
    Invalid = 1,
};
Q_ENUM_NS(Status)
} // namespace ConnectorEnums

// Gives the name an object may bear given the names already in use.
class INameValidator
{
public:
    virtual ~INameValidator() = default;
    virtual QString makeUnique(const QString& name) const = 0;
};

} // namespace dud::core
