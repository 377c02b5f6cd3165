/*
 * Computes raw S-parameters by dividing each test receiver's readings by the reference reading of
 * the active port. Events set up one list per measured port pair and size it to the abscissa;
 * chainImpl then fills the changed range of those lists from the upstream receiver data. Readers
 * get a list through a guard that holds m_mutex, and later stages reach the table through the
 * generated context.
 */
#include <dud/core/stages/sparametersstage.h>

#include <dud/utils/sizedlist.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace dud::core {

namespace {

bool ordinary(double v)
{
    const double a = std::abs(v);
    // Comparisons with NaN are false, so NaN is not ordinary and takes the library path.
    return v == 0.0 || (a >= 1e-100 && a <= 1e100);
}

// test / reference without a library call per point. For values of ordinary size (each part zero
// or within 1e-100 .. 1e100, the reference's larger part at least 1e-15) this is the library's
// own scaled division step for step, whose scalings then change no bit; other values (tiny, huge,
// infinite or no numbers) go to the library.
inline std::complex<double> ratio(const std::complex<double>& test, const std::complex<double>& reference)
{
    const double a = test.real(), b = test.imag(), c = reference.real(), d = reference.imag();
    if (!ordinary(a) || !ordinary(b) || !ordinary(c) || !ordinary(d) ||
        std::max(std::abs(c), std::abs(d)) < 1e-15)
        return test / reference;
    // Dividing by the larger part keeps r within -1 to 1. For (1+2i) / (3+4i), r is 0.75 and the
    // denominator 6.25, giving 0.44+0.08i.
    if (std::abs(c) < std::abs(d)) {
        const double r = c / d;
        const double denominator = c * r + d;
        // For values that get this far r is zero only when c is: the smallest quotient, 1e-100 /
        // 1e100, is still representable.
        if (r != 0.0)
            return {(a * r + b) / denominator, (b * r - a) / denominator};
        return {(c * (a / d) + b) / denominator, (c * (b / d) - a) / denominator};
    }
    const double r = d / c;
    const double denominator = d * r + c;
    if (r != 0.0)
        return {(b * r + a) / denominator, (b - a * r) / denominator};
    return {(a + d * (b / c)) / denominator, (b - d * (a / c)) / denominator};
}

} // namespace

SParametersStage::SParametersStage(QObject* parent) : ChannelMathProcessingStage(parent) {}

ChannelStageContext SParametersStage::generateContext() const
{
    ChannelStageContext next = context;
    next.sparameters = &m_table;
    next.sparameterMutex = &m_mutex;
    return next;
}

bool SParametersStage::contains(const vna::ScanPorts& ports) const
{
    const std::lock_guard lock(m_mutex);
    return m_table.contains(ports);
}

SParametersStage::ListGuard SParametersStage::data(const vna::ScanPorts& ports) const
{
    std::unique_lock lock(m_mutex);
    const auto it = m_table.find(ports);
    if (it == m_table.end()) {
        lock.unlock();
        throw std::out_of_range("no S-parameters for the port pair");
    }
    return ListGuard(it->second, std::move(lock));
}

void SParametersStage::handleEvent(const std::shared_ptr<pipe::Event>& event)
{
    if (const auto* configure = dynamic_cast<const MeasureConfigureEvent*>(event.get())) {
        const std::lock_guard lock(m_mutex);
        m_table.clear();
        const int n = abscissa ? abscissa->size() : 0;
        for (const auto& pair : configure->portsToMeasure)
            m_table[pair] = utils::sizedList<std::complex<double>>(n);
    } else if (const auto* changed = dynamic_cast<const AbscissaChangedEvent*>(event.get())) {
        const std::lock_guard lock(m_mutex);
        const int n = changed->abscissa() ? changed->abscissa()->size() : 0;
        for (auto& [pair, list] : m_table)
            list = utils::sizedList<std::complex<double>>(n);
    }
    ChannelMathProcessingStage::handleEvent(event);
}

std::vector<ChangeDescription> SParametersStage::chainImpl(const ChangeDescription& change)
{
    // Each path returns the change as it came, so later stages hear of it even when nothing was
    // computed here.
    if (!context.receiverData || !change.segment.isValid())
        return {change};
    const std::lock_guard receiverLock(*context.receiverMutex);
    const auto responseIt = context.receiverData->find(change.activePort);
    if (responseIt == context.receiverData->end())
        return {change};
    const devices::DeviceResponse& response = responseIt->second;
    const auto& reference = response.R(change.activePort);
    for (int t : change.receivers) {
        // Taken per receiver, so readers of the table can get in between two lists, while the
        // receiver data stays locked throughout.
        const std::lock_guard lock(m_mutex);
        // A pair that was not configured gets an empty list here and is skipped by the next check.
        auto& list = m_table[vna::ScanPorts{t, change.activePort}];
        if (list.isEmpty())
            continue;
        const auto& test = response.T(t);
        // Never read or write beyond any of the three lists.
        const qsizetype limit = std::min({list.size(), test.size(), reference.size()});
        const qsizetype first = change.segment.begin();
        // The segment's end is its last index. With 101 points, a segment of 90 to 109 is cut to
        // 90 to 100.
        const qsizetype last = std::min<qsizetype>(change.segment.end(), limit - 1);
        if (first > last)
            continue;
        std::complex<double>* out = list.data(); // detaches a list a reader still shares
        const std::complex<double>* tv = test.constData();
        const std::complex<double>* rv = reference.constData();
        for (qsizetype i = first; i <= last; ++i)
            out[i] = ratio(tv[i], rv[i]);
    }
    return {change};
}

} // namespace dud::core

#include <dud/core/stages/moc_sparametersstage.cpp>
