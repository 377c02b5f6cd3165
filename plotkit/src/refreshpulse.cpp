/*
 * Provides the one shared RefreshPulse, created on first use.
 */
#include <dud/charts/refreshpulse.h>

namespace Charts {

RefreshPulse& RefreshPulse::instance()
{
    static RefreshPulse pulse;
    return pulse;
}

} // namespace Charts
