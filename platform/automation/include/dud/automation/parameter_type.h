// Readers of one typed parameter from the parser context. A missing, malformed or out-of-type
// parameter records its error in the context and throws it as AutomationError.
#pragma once

#include <dud/automation/scpi_context.h>

#include <QString>

#include <complex>
#include <string>

namespace dud::automation {

// A one-based number on the wire, held zero-based.
struct IndexValue
{
    int value = 0;
    constexpr operator int() const { return value; }
    friend constexpr bool operator==(IndexValue, IndexValue) = default;
};

template <class T> struct ParameterType;

template <> struct ParameterType<bool>
{
    static void parse(bool& value, _scpi_t* context);
};
template <> struct ParameterType<int>
{
    static void parse(int& value, _scpi_t* context);
};
// A finite number (NAN, INF and NINF give -222) whose unit, if any, fits the quantity of the
// command's header (quantityOfPattern; -131 otherwise).
template <> struct ParameterType<double>
{
    static void parse(double& value, _scpi_t* context);
};
template <> struct ParameterType<std::string>
{
    static void parse(std::string& value, _scpi_t* context);
};
template <> struct ParameterType<QString>
{
    static void parse(QString& value, _scpi_t* context);
};
template <> struct ParameterType<IndexValue>
{
    static void parse(IndexValue& value, _scpi_t* context);
};
template <> struct ParameterType<std::complex<double>>
{
    static void parse(std::complex<double>& value, _scpi_t* context);
};

} // namespace dud::automation
