/*
 * Turns a signal model and a stimulus into the raw receiver waves of a sweep. The constructor
 * flattens the stimulus into per-point arrays, and generate() scales solutions for a unit source
 * wave by the drive amplitude, then adds noise. Those solutions come from a lazily filled cache
 * or, for large sweeps, are solved again on each call. Solving and drawing noise both change
 * members, so calls on one instance must not overlap. For a repeatable sweep, call reseed() before
 * its first chunk.
 */
#include <dud/devices/sim/sweepsimulator.h>

#include <algorithm>
#include <cmath>

namespace dud::devices::sim {
namespace {

// Advances the caller's state, so successive calls give different words. The mixing is one-to-one,
// so at most one of the four generator words can be zero.
std::uint64_t splitmix(std::uint64_t& state)
{
    std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

// k must lie between 1 and 63: for 0 the right shift would be by 64 bits, which is undefined.
std::uint64_t rotl(std::uint64_t x, int k)
{
    return (x << k) | (x >> (64 - k));
}

// Trace noise of 0.001 dB as a relative amplitude, per component.
const double kTraceSigma = std::log(10.0) / 20.0 * 0.001 / std::sqrt(2.0);

} // namespace

SweepSimulator::SweepSimulator(const SignalModel& model, const sdk::IStimulus& stimulus,
                               std::span<const int> sourcePorts, const std::function<bool()>& interrupted)
    : m_model(model), m_points(std::max(stimulus.pointCount(), 0)), m_ports(model.portCount()),
      m_referenceFactor(static_cast<std::size_t>(m_ports), 1.0),
      m_testFactor(static_cast<std::size_t>(m_ports), 1.0)
{
    // A port's index in m_sourcePorts is its slot in the cache. With two ports, the list {1, 1, 7,
    // 0} becomes {1, 0}, so port 0 has slot 1.
    for (const int port : sourcePorts) {
        if (port >= 0 && port < m_ports && std::ranges::find(m_sourcePorts, port) == m_sourcePorts.end()) {
            m_sourcePorts.push_back(port);
        }
    }
    const auto points = static_cast<std::size_t>(m_points);
    const auto ports = static_cast<std::size_t>(m_ports);
    m_frequency.resize(points);
    m_pointTime.resize(points);
    m_noiseSigma.resize(points);
    m_amplitude.resize(points * ports);
    m_sourceDbm.resize(points * ports);
    for (int i = 0; i < m_points; ++i) {
        // Leaving here skips setting m_complete at the end, and generate() delivers no points
        // without it.
        if (interrupted && i % 4096 == 0 && interrupted())
            return;
        const auto ui = static_cast<std::size_t>(i);
        const double f = stimulus.frequency(i);
        const double ifbw = stimulus.ifbw(i);
        m_frequency[ui] = f;
        // One period of the IF bandwidth plus the delay and 10 µs: 1 kHz without delay takes 1.01
        // ms. A bandwidth of zero adds nothing instead of dividing by zero.
        m_pointTime[ui] = (ifbw > 0 ? 1.0 / ifbw : 0.0) + std::max(stimulus.delay(i).count(), 0.0) + 10e-6;
        // Noise floor -140 dBm/Hz over the IF bandwidth, split over two components.
        const double noiseWatts = std::pow(10.0, (-140.0 - 30.0) / 10.0) * std::max(ifbw, 1.0);
        // At 1 kHz the noise is 1e-14 W, so each component gets a sigma of about 7.1e-8.
        m_noiseSigma[ui] = std::sqrt(noiseWatts / 2.0);
        for (int k = 0; k < m_ports; ++k) {
            const double dbm = stimulus.power(i, k) + m_model.sourcePowerError(k, f);
            // The level is kept in dBm so that setPowerOffsets() can start from it each time.
            m_sourceDbm[ui * ports + static_cast<std::size_t>(k)] = dbm;
            // Amplitudes are square roots of watts: 0 dBm is 0.001 W and gives about 0.0316.
            m_amplitude[ui * ports + static_cast<std::size_t>(k)] =
                std::sqrt(std::pow(10.0, (dbm - 30.0) / 10.0));
        }
    }
    m_boxes.resize(ports);
    m_pointReference.resize(ports);
    m_pointTest.resize(ports);
    m_pointPower.resize(ports);

    // Two source ports, 201 points and 4 ports need 1608 entries per array. Above the budget the
    // arrays stay empty.
    const std::size_t total = m_sourcePorts.size() * points * ports;
    if (total > 0 && total <= kPrecomputeBudget) {
        // Solved as the sweep reaches each point: a long sweep starts without solving all of them first.
        m_unitReference.resize(total);
        m_unitTest.resize(total);
        m_unitPower.resize(total);
        m_unitSolved.assign(points, 0);
    }
    reseed(0);
    m_complete = true;
}

// generate() divides by these factors, so they must not be zero; 2 halves the wave. They are
// applied after the cached solutions, which therefore stay valid.
void SweepSimulator::setAttenuation(int port, double referenceFactor, double testFactor)
{
    if (port >= 0 && port < m_ports) {
        m_referenceFactor[static_cast<std::size_t>(port)] = referenceFactor;
        m_testFactor[static_cast<std::size_t>(port)] = testFactor;
    }
}

// Offsets are indexed by port, then point. A missing or non-finite entry counts as 0 dB, so an
// empty list restores the stimulus levels. Each call replaces the previous offsets rather than
// adding to them; +20 dB makes the amplitude ten times the original.
void SweepSimulator::setPowerOffsets(const std::vector<std::vector<double>>& offsetsDb)
{
    const auto ports = static_cast<std::size_t>(m_ports);
    for (std::size_t i = 0; i < static_cast<std::size_t>(m_points); ++i) {
        for (std::size_t k = 0; k < ports; ++k) {
            double offset = 0.0;
            if (k < offsetsDb.size() && i < offsetsDb[k].size() && std::isfinite(offsetsDb[k][i])) {
                offset = offsetsDb[k][i];
            }
            m_amplitude[i * ports + k] =
                std::sqrt(std::pow(10.0, (m_sourceDbm[i * ports + k] + offset - 30.0) / 10.0));
        }
    }
}

// Gives the noise-free a1 and b1 waves, without receiver gains or attenuation factors. The source
// port need not be one of m_sourcePorts. It overwrites the boxes and network that generate() also
// uses, which generate() rebuilds before each solve.
PointWaves SweepSimulator::pointWaves(int sourcePort, int point)
{
    PointWaves result;
    if (point < 0 || point >= m_points || sourcePort < 0 || sourcePort >= m_ports) {
        return result;
    }
    const auto i = static_cast<std::size_t>(point);
    const double f = m_frequency[i];
    m_model.errorBoxes(f, m_boxes);
    m_model.connectedNetwork(f, m_network);
    m_model.solve(sourcePort, m_boxes, m_network, m_waves, m_solveScratch);
    const double amplitude =
        m_rfOut ? m_amplitude[i * static_cast<std::size_t>(m_ports) + static_cast<std::size_t>(sourcePort)]
                : 0.0;
    result.frequency = f;
    result.sourcePort = sourcePort;
    result.a1.resize(static_cast<std::size_t>(m_ports));
    result.b1.resize(static_cast<std::size_t>(m_ports));
    for (std::size_t k = 0; k < static_cast<std::size_t>(m_ports); ++k) {
        result.a1[k] = m_waves.a1[k] * amplitude;
        result.b1[k] = m_waves.b1[k] * amplitude;
    }
    return result;
}

// The same seed and index repeat the same noise. The multiplier is odd, so different indices start
// from different states; index 0 uses the seed unchanged.
void SweepSimulator::reseed(std::uint64_t sweepIndex)
{
    std::uint64_t state = m_model.settings().seed ^ (sweepIndex * 0x2545F4914F6CDD1DULL);
    for (auto& word : m_rng) {
        word = splitmix(state);
    }
}

int SweepSimulator::sourceSlot(int sourcePort) const
{
    const auto it = std::ranges::find(m_sourcePorts, sourcePort);
    return it == m_sourcePorts.end() ? -1 : static_cast<int>(it - m_sourcePorts.begin());
}

void SweepSimulator::unitResponse(int slot, int point, Complex* reference, Complex* test, double* power)
{
    networkAt(point);
    solveAt(slot, reference, test, power);
}

// The result stays in m_boxes and m_network for solveAt() and holds until the next point is
// evaluated.
void SweepSimulator::networkAt(int point)
{
    const double f = m_frequency[static_cast<std::size_t>(point)];
    m_model.errorBoxes(f, m_boxes);
    m_model.connectedNetwork(f, m_network);
}

// networkAt() must have run for the wanted point first. Each output needs room for m_ports values.
// Power is the squared magnitude of a1, so a wave of 0.5 gives 0.25.
void SweepSimulator::solveAt(int slot, Complex* reference, Complex* test, double* power)
{
    m_model.solve(m_sourcePorts[static_cast<std::size_t>(slot)], m_boxes, m_network, m_waves, m_solveScratch);
    for (int k = 0; k < m_ports; ++k) {
        const auto uk = static_cast<std::size_t>(k);
        reference[k] = m_boxes[uk].referenceGain * m_waves.a0[uk];
        test[k] = m_boxes[uk].testGain * m_waves.b0[uk];
        power[k] = std::norm(m_waves.a1[uk]);
    }
}

// An approximately normal value (sum of four uniforms, scaled to unit variance): cheap and
// good enough for receiver noise.
double SweepSimulator::normal()
{
    // One step of the xoshiro256+ generator. The output is taken before the state changes, and the
    // order of the exclusive-ors matters because later ones use words already updated.
    const std::uint64_t result = m_rng[0] + m_rng[3];
    const std::uint64_t t = m_rng[1] << 17;
    m_rng[2] ^= m_rng[0];
    m_rng[3] ^= m_rng[1];
    m_rng[1] ^= m_rng[2];
    m_rng[0] ^= m_rng[3];
    m_rng[2] ^= t;
    m_rng[3] = rotl(m_rng[3], 45);
    // The four 16-bit fields act as uniform values from 0 to just under 1. Their sum has mean 2
    // and variance 1/3, hence the subtraction and the factor √3. Results stay within about ±3.46;
    // four fields of 0x8000 give exactly 0.
    const double sum = static_cast<double>((result & 0xFFFF) + ((result >> 16) & 0xFFFF) +
                                           ((result >> 32) & 0xFFFF) + ((result >> 48) & 0xFFFF));
    return (sum / 65536.0 - 2.0) * 1.7320508075688772;
}

void SweepSimulator::generate(int sourcePort, int first, int count, ChunkBuffers& out)
{
    if (!m_complete)
        count = 0;
    first = std::clamp(first, 0, m_points);
    // Asking for 20 points from point 90 of 100 yields 10, and out.count tells the caller so.
    count = std::clamp(count, 0, m_points - first);
    const auto ports = static_cast<std::size_t>(m_ports);
    const auto n = static_cast<std::size_t>(count);
    out.count = count;
    out.reference.resize(ports * n);
    out.test.resize(ports * n);
    out.power.resize(ports * n);
    const int slot = sourceSlot(sourcePort);
    // A port that is not a source still gets buffers of the full size, filled with zeros.
    if (slot < 0) {
        std::fill(out.reference.begin(), out.reference.end(), Complex());
        std::fill(out.test.begin(), out.test.end(), Complex());
        std::fill(out.power.begin(), out.power.end(), Complex());
        return;
    }
    const bool noise = m_model.settings().noiseEnabled;
    const auto points = static_cast<std::size_t>(m_points);
    for (std::size_t j = 0; j < n; ++j) {
        const std::size_t i = static_cast<std::size_t>(first) + j;
        const Complex* unitR;
        const Complex* unitT;
        const double* unitP;
        if (precomputed()) {
            // The first visit solves the point for all slots, so later sweeps from any source port
            // only read it.
            if (!m_unitSolved[i]) {
                // The error boxes and the network of a point serve every source port.
                networkAt(static_cast<int>(i));
                for (std::size_t s = 0; s < m_sourcePorts.size(); ++s) {
                    const std::size_t at = (s * points + i) * ports;
                    solveAt(static_cast<int>(s), &m_unitReference[at], &m_unitTest[at], &m_unitPower[at]);
                }
                m_unitSolved[i] = 1;
            }
            // The cache is ordered by slot, point, port. With 100 points and 2 ports, slot 1 at
            // point 3 starts at (100 + 3) * 2 = 206.
            const std::size_t base = (static_cast<std::size_t>(slot) * points + i) * ports;
            unitR = &m_unitReference[base];
            unitT = &m_unitTest[base];
            unitP = &m_unitPower[base];
        } else {
            unitResponse(slot, static_cast<int>(i), m_pointReference.data(), m_pointTest.data(),
                         m_pointPower.data());
            unitR = m_pointReference.data();
            unitT = m_pointTest.data();
            unitP = m_pointPower.data();
        }
        // With RF off the signal vanishes, but the noise floor below is still added.
        const double amplitude =
            m_rfOut ? m_amplitude[i * ports + static_cast<std::size_t>(sourcePort)] : 0.0;
        const double sigma = m_noiseSigma[i];
        for (std::size_t k = 0; k < ports; ++k) {
            Complex r = unitR[k] * (amplitude / m_referenceFactor[k]);
            Complex t = unitT[k] * (amplitude / m_testFactor[k]);
            if (noise) {
                // The first term scales with the signal; the second does not and dominates at low
                // levels.
                r = r * Complex(1.0 + kTraceSigma * normal(), kTraceSigma * normal()) +
                    sigma * Complex(normal(), normal());
                t = t * Complex(1.0 + kTraceSigma * normal(), kTraceSigma * normal()) +
                    sigma * Complex(normal(), normal());
            }
            // Output is grouped by port: with n = 10, port 1 at the chunk's fourth point is entry
            // 13.
            out.reference[k * n + j] = r;
            out.test[k * n + j] = t;
            // The unit power is already squared, so the amplitude enters twice. Attenuation and
            // noise do not affect it.
            out.power[k * n + j] = Complex(unitP[k] * amplitude * amplitude, 0.0);
        }
    }
}

} // namespace dud::devices::sim
