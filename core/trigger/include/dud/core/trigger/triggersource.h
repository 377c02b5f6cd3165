// Trigger sources: the core enumeration, its QML twin numbered from 0, and the conversions.
#pragma once

#include <QMetaType>
#include <QObject>

namespace dud::core {

namespace triggersource {

enum class Source : int { None = 0, External = 1, Internal = 2, Bus = 3, Manual = 4, Encoder = 5 };

// Sources whose batches follow one another by themselves.
constexpr bool isFreeRunning(Source source)
{
    return source == Source::External || source == Source::Internal || source == Source::Encoder;
}

} // namespace triggersource

namespace triggersourceview {
Q_NAMESPACE

enum class Source : int { External = 0, Internal = 1, Bus = 2, Manual = 3, Encoder = 4 };
Q_ENUM_NS(Source)

} // namespace triggersourceview

// Core to view: the five real sources one lower, anything else (None included) Internal.
triggersourceview::Source toViewSource(triggersource::Source source);
// View to core: 0 to 4 one higher, anything else Internal.
triggersource::Source toCoreSource(triggersourceview::Source source);

} // namespace dud::core

Q_DECLARE_METATYPE(dud::core::triggersource::Source)
