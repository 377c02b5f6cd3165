#include <dud/devices/simusb/factoryterms.h>

#include <dud/devices/sim/signalmodel.h>

namespace dud::devices::simusb {

std::vector<double> termPlanOneFrequencies(double maxFrequency)
{
    struct Segment
    {
        double start;
        double stop; // 0: the maximum frequency
        int points;
    };
    constexpr Segment kPlan[] = {{0.3e6, 0.9e6, 7},   {1e6, 2.8e6, 7},    {3.1e6, 9.1e6, 7},
                                 {10.1e6, 28.1e6, 7}, {31.1e6, 91.1e6, 7}, {101.1e6, 0.0, 165}};
    std::vector<double> frequencies;
    for (const Segment& segment : kPlan) {
        const double stop = segment.stop == 0.0 ? maxFrequency : segment.stop;
        for (int k = 0; k < segment.points; ++k)
            frequencies.push_back(segment.start + (k * (stop - segment.start)) / (segment.points - 1));
    }
    return frequencies;
}

std::vector<std::array<std::complex<float>, 4>> ownPortTerms(int ports, int port,
                                                             const std::vector<double>& frequencies)
{
    const sim::SignalModel model(ports);
    const auto narrow = [](std::complex<double> z) {
        return std::complex<float>(static_cast<float>(z.real()), static_cast<float>(z.imag()));
    };
    std::vector<std::array<std::complex<float>, 4>> rows;
    rows.reserve(frequencies.size());
    for (const double f : frequencies) {
        const sim::TwelveTerms own = model.receiverTerms(port, port, f, sim::Cables::Short);
        // The test factor that turns a test reading into the transmission it carries: a two-port keeps the
        // one into its other port, a multiport the one into this port (its sources' trackings are alike).
        std::complex<double> et = 1.0;
        if (ports > 1) {
            const int partner = port ^ 1;
            const int receiver = ports == 2 ? partner : port;
            const int source = ports == 2 ? port : partner;
            et = 1.0 / model.receiverTerms(receiver, source, f, sim::Cables::Short).transmissionTracking;
        }
        rows.push_back({narrow(own.reflectionTracking), narrow(own.directivity), narrow(own.sourceMatch), narrow(et)});
    }
    return rows;
}

} // namespace dud::devices::simusb
