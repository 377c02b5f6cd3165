// Why an analyzer is not connected when it lost its connection without the program asking (it left the
// bus, stopped answering, did not complete a connect): the error it told then, kept as a property of the
// analyzer object while that stands. Empty while it is connected, after a disconnect the program asked
// for, and for analyzers that cannot lose their connection.
#pragma once

#include <QObject>
#include <QString>
#include <QVariant>

namespace dud::devices {

inline constexpr const char* lossReasonProperty = "lossReason";

inline QString lossReasonOf(const QObject* analyzer)
{
    return analyzer ? analyzer->property(lossReasonProperty).toString() : QString();
}

} // namespace dud::devices
