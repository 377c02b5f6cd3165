// The optional features of the analyzer models.
#pragma once

#include <QObject>
#include <QString>

namespace dud::core {

class VnaCapabilities
{
    Q_GADGET

public:
    enum class DeviceFeature
    {
        TimeDomain = 0,
        Fom = 1,
        TrlCalibration = 2
    };
    Q_ENUM(DeviceFeature)

    // True unless the model is one of those without the feature (exact model names).
    static bool hasFeature(const QString& modelName, DeviceFeature feature);
};

} // namespace dud::core
