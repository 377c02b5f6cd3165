// An identifier made from a text. Equal texts give equal ids; comparison is one pointer compare
// because every text is interned once per process.
#pragma once

#include <QHashFunctions>
#include <QMetaType>
#include <QString>
#include <cstdint>
#include <functional>

class QSettings;
class QDebug;

namespace dud {

class id
{
public:
    id() = default;
    explicit id(const QString& text);
    explicit id(const char* text) : id(QString::fromUtf8(text)) {}

    bool isValid() const { return m_text != nullptr; }
    QString toString() const;
    std::uint64_t hash() const { return m_hash; }

    // Written and read under the key "id" of the current group.
    void save(QSettings& settings) const;
    void recall(QSettings& settings);

    friend bool operator==(const id& a, const id& b) { return a.m_text == b.m_text; }
    friend bool operator<(const id& a, const id& b) { return a.toString() < b.toString(); }

private:
    std::uint64_t m_hash = 0;
    const QString* m_text = nullptr;
};

inline size_t qHash(const id& value, size_t seed = 0) noexcept
{
    return static_cast<size_t>(static_cast<std::uint32_t>(value.hash() ^ (value.hash() >> 32))) ^ seed;
}

QDebug operator<<(QDebug debug, const id& value);

} // namespace dud

template <>
struct std::hash<dud::id>
{
    std::size_t operator()(const dud::id& value) const noexcept { return static_cast<std::size_t>(value.hash()); }
};

Q_DECLARE_METATYPE(dud::id)
