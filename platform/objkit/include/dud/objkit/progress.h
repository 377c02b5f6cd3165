#pragma once
// Progress of a phase as QML reads it: `value` done out of `to` (0 when the phase has no count).

#include <QMetaType>
#include <QObject>

namespace dud::objkit {

class Progress
{
    Q_GADGET
    Q_PROPERTY(int value READ value CONSTANT)
    Q_PROPERTY(int to READ to CONSTANT)

public:
    constexpr Progress() = default;
    constexpr Progress(int value, int to)
        : value_(value)
        , to_(to)
    {}

    constexpr int value() const { return value_; }
    constexpr int to() const { return to_; }

    friend constexpr bool operator==(const Progress&, const Progress&) = default;

private:
    int value_ = 0;
    int to_ = 0;
};

} // namespace dud::objkit

Q_DECLARE_METATYPE(dud::objkit::Progress)
