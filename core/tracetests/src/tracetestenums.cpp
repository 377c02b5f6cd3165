/*
 * Exposes the fuzzy comparison of the bounded ranges as fuzzyEqual().
 */
#include <dud/core/collections/boundedrange.h>
#include <dud/core/tracetests/tracetestenums.h>

namespace dud::core {

bool fuzzyEqual(double a, double b)
{
    return boundedFuzzyEqual(a, b);
}

} // namespace dud::core
