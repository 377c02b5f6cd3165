/*
 * Loads a Touchstone file once, rejects data the simulation cannot use, and returns a function
 * giving the S-matrix at a requested frequency. The checks come first because the lookup relies on
 * at least one point and strictly ascending frequencies. The function shares ownership of the
 * data, which thus outlives this call.
 */
#include "touchstonedut.h"

#include <dud/utils/interpolation.h>
#include <netcalc/touchstone/touchstone.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace dud::devices::sim {

std::expected<NetworkModel, QString> readTouchstoneDut(const QString& path)
{
    auto read = Touchstone::readWithReason(path, touchstone::Format::Real_Imaginary);
    if (!read) {
        return std::unexpected(QStringLiteral("%1: %2").arg(path, touchstone::describe(read.error())));
    }
    const touchstone::Options& options = read->options;
    if (options.parameterType() != touchstone::ParameterType::S) {
        return std::unexpected(
            QStringLiteral("%1: only S-parameter files can be a device under test").arg(path));
    }
    const auto& impedances = options.referenceImpedances();
    if (!std::ranges::all_of(impedances, [](double z) { return z == 50.0; })) {
        return std::unexpected(QStringLiteral("%1: the reference impedance must be 50 ohms").arg(path));
    }
    auto network = std::make_shared<const NetworkData>(std::move(read->network));
    const int ports = network->portCount();
    const int points = network->pointsCount();
    if (ports < 1 || points < 1) {
        return std::unexpected(QStringLiteral("%1: no network data").arg(path));
    }
    for (int i = 0; i < points; ++i) {
        const double f = network->frequency(i);
        // Equal neighbours are refused too, since they would make the interpolation weight divide
        // by zero.
        if (!std::isfinite(f) || (i > 0 && !(f > network->frequency(i - 1)))) {
            return std::unexpected(QStringLiteral("%1: frequencies must be finite and ascending").arg(path));
        }
        for (int r = 0; r < ports; ++r) {
            for (int c = 0; c < ports; ++c) {
                const auto v = (*network)(r, c, i);
                if (!std::isfinite(v.real()) || !std::isfinite(v.imag())) {
                    return std::unexpected(QStringLiteral("%1: a value that is not finite").arg(path));
                }
            }
        }
    }
    return NetworkModel([network, ports, points](double frequency, int portCount) {
        SMatrix s(portCount);
        // The point at or below the frequency and the weight of the next one.
        int lower = 0;
        double weight = 0.0;
        // Outside the file's range the weight stays 0 and the nearest end point is used alone.
        if (frequency >= network->frequency(points - 1)) {
            lower = points - 1;
        } else if (frequency > network->frequency(0)) {
            int lo = 0;
            int hi = points - 1;
            // Keeps frequency(lo) <= frequency < frequency(hi). For points at 1, 2 and 4 GHz, a
            // request for 3 GHz ends with lo = 1, hi = 2 and a weight of 0.5.
            while (hi - lo > 1) {
                const int mid = lo + (hi - lo) / 2;
                (network->frequency(mid) <= frequency ? lo : hi) = mid;
            }
            lower = lo;
            weight = (frequency - network->frequency(lo)) / (network->frequency(hi) - network->frequency(lo));
        }
        // The last point has no successor, so it is paired with itself.
        const int upper = std::min(lower + 1, points - 1);
        // A two-port file on a four-port analyzer fills only the upper left 2 x 2 entries; surplus
        // file ports are ignored.
        const int shared = std::min(ports, portCount);
        for (int r = 0; r < shared; ++r) {
            for (int c = 0; c < shared; ++c) {
                s(r, c) = utils::complexInterpolate(weight, (*network)(r, c, lower), (*network)(r, c, upper));
            }
        }
        return s;
    });
}

} // namespace dud::devices::sim
