#include <dud/core/stages/sparametersstage.h>

#include <dud/utils/sizedlist.h>

#include <algorithm>
#include <stdexcept>

namespace dud::core {

namespace {

// test / reference without a library call per point: the plain quotient where neither modulus can
// overflow or lose digits in it, the library's scaled division elsewhere (zeros, huge or tiny
// references, values that are no numbers).
inline std::complex<double> ratio(const std::complex<double>& test, const std::complex<double>& reference)
{
    const double r2 = reference.real() * reference.real() + reference.imag() * reference.imag();
    const double t2 = test.real() * test.real() + test.imag() * test.imag();
    if (r2 > 1e-150 && r2 < 1e150 && (t2 == 0.0 || (t2 > 1e-150 && t2 < 1e150)))
        return {(test.real() * reference.real() + test.imag() * reference.imag()) / r2,
                (test.imag() * reference.real() - test.real() * reference.imag()) / r2};
    return test / reference;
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
    if (!context.receiverData || !change.segment.isValid())
        return {change};
    const std::lock_guard receiverLock(*context.receiverMutex);
    const auto responseIt = context.receiverData->find(change.activePort);
    if (responseIt == context.receiverData->end())
        return {change};
    const devices::DeviceResponse& response = responseIt->second;
    const auto& reference = response.R(change.activePort);
    for (int t : change.receivers) {
        const std::lock_guard lock(m_mutex);
        auto& list = m_table[vna::ScanPorts{t, change.activePort}];
        if (list.isEmpty())
            continue;
        const auto& test = response.T(t);
        // Never read or write beyond any of the three lists.
        const qsizetype limit = std::min({list.size(), test.size(), reference.size()});
        const qsizetype first = change.segment.begin();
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
