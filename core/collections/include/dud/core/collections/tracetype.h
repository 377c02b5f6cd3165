// The kind of a trace: an identifier and the display name built from the same short text.
#pragma once

#include <dud/id.h>

#include <QHashFunctions>
#include <QMetaType>
#include <QString>

#include <functional>

class QSettings;

namespace dud::core {

class TraceType
{
    Q_GADGET
    Q_PROPERTY(QString traceName READ traceName CONSTANT)

public:
    TraceType() = default;
    explicit TraceType(const QString& text)
        : m_id(text)
        , m_traceName(text)
    {}
    explicit TraceType(const char* text)
        : TraceType(QString::fromUtf8(text))
    {}
    TraceType(const TraceType&) = default;
    TraceType(TraceType&&) noexcept = default;
    TraceType& operator=(const TraceType&) = default;
    TraceType& operator=(TraceType&&) noexcept = default;
    ~TraceType() = default;

    const dud::id& id() const { return m_id; }
    QString traceName() const { return m_traceName; }
    bool isValid() const { return m_id.isValid(); }

    // Written and read in the group "trace_type_info": the identifier's keys and "trace_name".
    void save(QSettings& settings) const;
    void recall(QSettings& settings);

    // Identifier and name both; the hash takes the identifier alone.
    friend bool operator==(const TraceType& a, const TraceType& b)
    {
        return a.m_id == b.m_id && a.m_traceName == b.m_traceName;
    }

private:
    dud::id m_id;
    QString m_traceName;
};

inline size_t qHash(const TraceType& type, size_t seed = 0) noexcept
{
    return qHash(type.id(), seed);
}

namespace constants {

const TraceType& scatteringTrace();
const TraceType& powerTrace();
const TraceType& testReceiverTrace();
const TraceType& referenceReceiverTrace();
const TraceType& edTrace();
const TraceType& esTrace();
const TraceType& erTrace();
const TraceType& exTrace();
const TraceType& etTrace();
const TraceType& elTrace();
const TraceType& edErDivisionTrace();
const TraceType& staticTrace();
const TraceType& memoryTrace();

} // namespace constants

} // namespace dud::core

template <>
struct std::hash<dud::core::TraceType>
{
    std::size_t operator()(const dud::core::TraceType& type) const noexcept
    {
        return std::hash<dud::id>{}(type.id());
    }
};

Q_DECLARE_METATYPE(dud::core::TraceType)
