#pragma once
// How the Touchstone writer lays out a file.

#include <netcalc/touchstone/touchstoneenums.h>

#include <QString>

#include <functional>

namespace dud::touchstone {

struct WriteOptions
{
    double referenceImpedance = 50.0; // ohms, on the option line
    ParameterType parameterType = ParameterType::S;
    Format format = Format::Real_Imaginary;
    Separator separator = Separator::Space;
    // The date line and the column-label line.
    bool writeHeader = false;
    // Label of parameter (row, col), 0-based; must be set when writeHeader is true.
    std::function<QString(int row, int col)> parameterName;
};

} // namespace dud::touchstone
