// Remote-command front of the calibration-kit library.
#pragma once

#include <dud/utils/error.h>

#include <QObject>

#include <system_error>

namespace dud::core {

class CalibrationKitLibrary;

class AutomationKitLibrary : public QObject
{
    Q_OBJECT

public:
    enum class ErrorCode {
        Unknown = 1,
        InvalidIndex,
        IndexExists,
        NoSuchKit,
        PredefinedKit,
    };

    static const std::error_category& errorCategory();

    explicit AutomationKitLibrary(CalibrationKitLibrary* kitLibrary, QObject* parent = nullptr);
    ~AutomationKitLibrary() override;
};

std::error_code make_error_code(AutomationKitLibrary::ErrorCode code);
using AutomationKitLibraryError = utils::EnumError<AutomationKitLibrary::ErrorCode>;

} // namespace dud::core
