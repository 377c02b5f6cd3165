// The factory error terms an emulated multiport analyzer keeps in its memory: those of its own error boxes (the
// bench's simulation with its default settings and short cables, slow enough in frequency for the coarse plan)
// for the ratios its receivers read (test over the source port's reference), one row per port on the term
// frequency plan its term section names.
#pragma once

#include <array>
#include <complex>
#include <vector>

namespace dud::devices::simusb {

// The frequencies of term plan 1 up to `maxFrequency` (Hz): 0.3 to 0.9, 1 to 2.8, 3.1 to 9.1, 10.1 to 28.1 and
// 31.1 to 91.1 MHz in 7 points each, then 101.1 MHz to the maximum in 165, each segment's points evenly spaced
// from its start to its stop; 200 in all.
std::vector<double> termPlanOneFrequencies(double maxFrequency);

// Er, Ed, Es and Et of `port` of an analyzer with `ports` ports at each frequency, in the order a term row
// holds them. Et is the transmission test factor, the inverse of a transmission tracking: on a two-port that
// from the port into the other one (the factor of the other port's test receiver), on a multiport that into
// the port from its partner (port ^ 1), which is that from every other port too (the analyzer's sources are
// alike at its couplers).
std::vector<std::array<std::complex<float>, 4>> ownPortTerms(int ports, int port,
                                                             const std::vector<double>& frequencies);

} // namespace dud::devices::simusb
