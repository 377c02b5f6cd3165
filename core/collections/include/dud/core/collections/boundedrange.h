// A minimum and a maximum that stay inside fixed bounds, with change signals for QML.
#pragma once

#include <QObject>

#include <cmath>

namespace dud::core {

// Signals of BoundedRange: a template cannot carry its own signals.
class BoundedRangeSignals : public QObject
{
    Q_OBJECT

public:
    BoundedRangeSignals()
        : QObject(nullptr)
    {}
    explicit BoundedRangeSignals(QObject* parent)
        : QObject(parent)
    {}

signals:
    void minChanged();
    void maxChanged();
    void rangeChanged();
};

// Signals of a single bounded value.
class BoundedValueSignals : public QObject
{
    Q_OBJECT

public:
    BoundedValueSignals()
        : QObject(nullptr)
    {}
    explicit BoundedValueSignals(QObject* parent)
        : QObject(parent)
    {}

signals:
    void valueChanged();
};

// Equality as the range compares stored and new values: near zero by an absolute tolerance,
// elsewhere relative to the smaller magnitude.
inline bool boundedFuzzyEqual(double stored, double candidate)
{
    constexpr double zero = 1e-12;
    if (std::abs(stored) <= zero)
        return std::abs(candidate) <= zero;
    if (std::abs(candidate) <= zero)
        return false;
    return std::abs(stored - candidate) * 1e12 <= std::min(std::abs(stored), std::abs(candidate));
}

template <class T>
class BoundedRange : public BoundedRangeSignals
{
public:
    BoundedRange(T lowerBound, T upperBound, T minimum, T maximum, QObject* parent = nullptr)
        : BoundedRangeSignals(parent)
        , m_lowerBound(lowerBound)
        , m_upperBound(upperBound)
        , m_min(minimum)
        , m_max(maximum)
    {}

    T lowerBound() const { return m_lowerBound; }
    T upperBound() const { return m_upperBound; }
    T min() const { return m_min; }
    T max() const { return m_max; }

    // Stores min and max clamped into the bounds (max never below min), then reports what changed.
    void setRange(T min, T max)
    {
        const T newMin = clamp(min);
        T newMax = clamp(max);
        if (newMin > newMax)
            newMax = newMin;
        const bool minDiffers = !boundedFuzzyEqual(m_min, newMin);
        const bool maxDiffers = !boundedFuzzyEqual(m_max, newMax);
        m_min = newMin;
        m_max = newMax;
        if (minDiffers)
            emit minChanged();
        if (maxDiffers)
            emit maxChanged();
        if (minDiffers || maxDiffers)
            emit rangeChanged();
    }

protected:
    // New bounds only; the caller re-applies the range so that it is clamped into them.
    void setBounds(T lowerBound, T upperBound)
    {
        m_lowerBound = lowerBound;
        m_upperBound = upperBound;
    }

    T clamp(T value) const
    {
        if (m_lowerBound > value)
            value = m_lowerBound;
        // Tested last, so with disordered bounds the upper bound wins.
        if (value > m_upperBound)
            value = m_upperBound;
        return value;
    }

    T m_lowerBound;
    T m_upperBound;
    T m_min;
    T m_max;
};

} // namespace dud::core
