#pragma once
// The "nice" span of a chart axis for a data range of a given width.

namespace dud::vna::autoscale::details {

// 2, 5, 10 or 15 times a power of ten, always larger than `width`; 1 for a width not above
// 1e-19.
double calculateNiceSpan(double width);

} // namespace dud::vna::autoscale::details
