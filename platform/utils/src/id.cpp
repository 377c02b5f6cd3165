/*
 * Builds ids from texts by interning each text in a process-wide set, so equal texts share one
 * stored string and one pointer, and a hash is computed once at construction. Saving and recalling
 * go through the text, which is interned again.
 */
#include <dud/id.h>

#include <QDebug>
#include <QSettings>
#include <mutex>
#include <unordered_set>

namespace dud {
namespace {

std::uint64_t fnv1a(const QString& text)
{
    std::uint64_t h = 14695981039346656037ULL;
    for (const QChar c : text) {
        // Mixes in whole UTF-16 units, not bytes, so the result differs from a bytewise FNV-1a.
        h ^= c.unicode();
        h *= 1099511628211ULL;
    }
    return h;
}

// Element addresses of an unordered_set never move, so ids may keep pointers to the texts.
const QString* intern(const QString& text)
{
    static std::mutex mutex;
    static std::unordered_set<QString> texts;
    const std::lock_guard lock(mutex);
    return &*texts.insert(text).first;
}

const QString idKey = QStringLiteral("id");

} // namespace

id::id(const QString& text)
{
    // An empty text is not interned; toString() gives an empty string for a null pointer.
    if (text.isEmpty())
        return;
    m_text = intern(text);
    m_hash = fnv1a(text);
}

QString id::toString() const
{
    return m_text ? *m_text : QString();
}

void id::save(QSettings& settings) const
{
    settings.setValue(idKey, toString());
}

void id::recall(QSettings& settings)
{
    *this = id(settings.value(idKey).toString());
}

QDebug operator<<(QDebug debug, const id& value)
{
    const QDebugStateSaver saver(debug);
    debug.nospace() << "id(" << value.toString() << ')';
    return debug;
}

} // namespace dud
