/*
 * Wraps one std::complex<double> as a gadget whose parts are constant properties, so a script can
 * read them but a changed value has to arrive as a new object.
 */
#pragma once
// A complex value that QML can read (real and imaginary part).

#include <QMetaType>
#include <QObject>

#include <complex>

namespace dud::objkit {

class complex
{
    Q_GADGET
    Q_PROPERTY(double real READ real CONSTANT)
    Q_PROPERTY(double imag READ imag CONSTANT)

public:
    constexpr complex() = default;
    // Not being explicit, this lets a std::complex<double> convert to the wrapper implicitly.
    constexpr complex(std::complex<double> value)
        : value_(value)
    {}

    constexpr double real() const { return value_.real(); }
    constexpr double imag() const { return value_.imag(); }
    constexpr std::complex<double> value() const { return value_; }

    friend constexpr bool operator==(const complex& a, const complex& b) { return a.value_ == b.value_; }

private:
    std::complex<double> value_{};
};

} // namespace dud::objkit

Q_DECLARE_METATYPE(dud::objkit::complex)
