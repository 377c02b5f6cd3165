/*
 * Decides from the model name whether an analyzer has a feature. The sets list the models that
 * lack it, so an unknown model counts as having the feature.
 */
#include <dud/core/devices/vnacapabilities.h>

#include <sdk/devicespec.h>
#include <sdk/devicespecregistry.h>

#include <QSet>

namespace dud::core {

namespace {

const QSet<QString>& modelsWithout(VnaCapabilities::DeviceFeature feature)
{
    static const QSet<QString> timeDomain{QStringLiteral("Z9253"), QStringLiteral("Z8725"),
                                          QStringLiteral("Z5471"), QStringLiteral("U7293")};
    // Copies of the first set, which must therefore be initialized before them; a set can be given
    // its own models without affecting the others.
    static const QSet<QString> fom = timeDomain;
    static const QSet<QString> trl = timeDomain;
    switch (feature) {
    case VnaCapabilities::DeviceFeature::TimeDomain:
        return timeDomain;
    case VnaCapabilities::DeviceFeature::Fom:
        return fom;
    case VnaCapabilities::DeviceFeature::TrlCalibration:
        break;
    }
    return trl;
}

} // namespace

bool VnaCapabilities::hasFeature(const QString& modelName, DeviceFeature feature)
{
    const QSet<QString>& without = modelsWithout(feature);
    if (without.contains(modelName))
        return false;
    // The sets hold the names the models are sold under; an analyzer may report its model code.
    const QByteArray code = modelName.toLatin1();
    const sdk::DeviceSpec* spec = sdk::deviceSpecRegistry().findLatestByModel(sdk::Model(code.constData()));
    // A reported code is translated to its display name: if that is "Z9253", the result is false.
    // Without a spec or a display name it is true.
    return spec == nullptr || spec->displayName == nullptr ||
           !without.contains(QString::fromLatin1(spec->displayName));
}

} // namespace dud::core

#include <dud/core/devices/moc_vnacapabilities.cpp>
