// A point of a VCO table or of another frequency-indexed table of a synthesizer, and the table lookup.
#pragma once

#include <vector>

namespace sdk {

struct VcoPoint
{
    double f = 0.0;    // Hz
    double code = 0.0; // the table's value at f

    friend bool operator==(const VcoPoint&, const VcoPoint&) = default;
};

// The value at x of a table sorted by ascending f: linear between the two neighbouring points, where the
// upper neighbour is the first point whose f is not below x (so a step of two points at one frequency takes
// the first of them at exactly that frequency); the end values outside the table; 0 for an empty table.
double interpolate(const std::vector<VcoPoint>& table, double x);
// Whether the f of a table never descend.
bool isAscending(const std::vector<VcoPoint>& table);
// interpolate for a table whose f never descend: the same value, the neighbours looked for first where an
// evenly spaced table has them.
double interpolateAscending(const std::vector<VcoPoint>& table, double x);

// count points from start in steps of step, each with the value that interpolate gives of rows.
std::vector<VcoPoint> sampleTable(const std::vector<VcoPoint>& rows, double start, double step, int count);

} // namespace sdk
