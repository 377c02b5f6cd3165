/*
 * Converts layouts to and from their enumerator names through Qt's meta-enum, so stored texts
 * depend on the spelling of the enumerators.
 */
#include <dud/core/collections/layouttype.h>

#include <QMetaEnum>

namespace dud::core::layout {

QString layoutTypeName(LayoutType type)
{
    // A value without an enumerator has no key, which gives a null string.
    return QString::fromLatin1(QMetaEnum::fromType<LayoutType>().valueToKey(static_cast<int>(type)));
}

LayoutType layoutTypeFromName(const QString& name)
{
    bool ok = false;
    const int value = QMetaEnum::fromType<LayoutType>().keyToValue(name.toLatin1().constData(), &ok);
    return ok ? static_cast<LayoutType>(value) : LayoutType::Auto;
}

} // namespace dud::core::layout
