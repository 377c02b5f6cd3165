// Evenly spaced values.
#pragma once

#include <vector>

namespace dud::utils {

// n values from start to stop, both included; n = 1 gives {start}, n <= 0 nothing.
std::vector<double> linspace(double start, double stop, int n);
// The same on a logarithmic scale; start and stop must be positive (otherwise nothing).
std::vector<double> logspace(double start, double stop, int n);

} // namespace dud::utils
