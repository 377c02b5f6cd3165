#include <dud/devices/deviceresponse.h>

#include <dud/utils/sizedlist.h>

#include <algorithm>
#include <new>

namespace dud::devices {
namespace {

// Qt lists grow and detach their storage without a check of what the allocator gave: whether the
// memory is there is asked first, so that a sweep near the memory's end fails with std::bad_alloc
// (its work dropped) instead of writing through nothing.
void askForRoom(qsizetype points)
{
    const std::size_t bytes = sizeof(std::complex<double>) * static_cast<std::size_t>(std::max<qsizetype>(points, 0)) + 64;
    ::operator delete(::operator new(bytes));
}

const DeviceResponse::Values& emptyValues()
{
    static const DeviceResponse::Values empty;
    return empty;
}

} // namespace

void DeviceResponse::resetPortsCount(int count)
{
    count = std::max(count, 0);
    // Each list its own storage, each allocation checked: lists that shared one would each be
    // copied, unchecked, by the first write into them.
    const auto lists = [this, count] {
        QList<Values> made;
        made.resize(count);
        for (Values& values : made)
            values = utils::sizedList<std::complex<double>>(m_points);
        return made;
    };
    QList<Values> reference = lists();
    QList<Values> test = lists();
    QList<Values> power = lists();
    // Nothing changes unless all three were had.
    m_reference.swap(reference);
    m_test.swap(test);
    m_power.swap(power);
}

void DeviceResponse::resize(int points)
{
    m_points = std::max(points, 0);
    for (auto* lists : {&m_reference, &m_test, &m_power}) {
        for (auto& values : *lists) {
            if (values.size() < m_points || !values.isDetached())
                askForRoom(m_points);
            // A list that shrinks gives back the room of the larger sweep before.
            utils::resizeChecked(values, m_points);
        }
    }
}

#define DUD_RESPONSE_ACCESS(NAME, MEMBER)                                                                    \
    const DeviceResponse::Values& DeviceResponse::NAME(int port) const                                       \
    {                                                                                                        \
        return port >= 0 && port < MEMBER.size() ? MEMBER[port] : emptyValues();                             \
    }                                                                                                        \
    DeviceResponse::Values& DeviceResponse::NAME(int port)                                                   \
    {                                                                                                        \
        if (port >= 0 && port < MEMBER.size()) {                                                             \
            return MEMBER[port];                                                                             \
        }                                                                                                    \
        m_scratch.clear();                                                                                   \
        return m_scratch;                                                                                    \
    }

DUD_RESPONSE_ACCESS(R, m_reference)
DUD_RESPONSE_ACCESS(T, m_test)
DUD_RESPONSE_ACCESS(P, m_power)
#undef DUD_RESPONSE_ACCESS

namespace {

template <class Combine>
void merge(DeviceResponse& target, int first, const DeviceResponse& chunk, Combine combine)
{
    if (first < 0) {
        return;
    }
    const int needed = first + chunk.pointsCount();
    if (target.receiverCount() < chunk.receiverCount()) {
        const int points = target.pointsCount();
        DeviceResponse grown;
        grown.resize(points);
        grown.resetPortsCount(chunk.receiverCount());
        for (int port = 0; port < target.receiverCount(); ++port) {
            grown.R(port) = target.R(port);
            grown.T(port) = target.T(port);
            grown.P(port) = target.P(port);
        }
        target = grown;
    }
    if (target.pointsCount() < needed) {
        target.resize(needed);
    }
    for (int port = 0; port < chunk.receiverCount(); ++port) {
        const DeviceResponse::Values* sources[] = {&chunk.R(port), &chunk.T(port), &chunk.P(port)};
        DeviceResponse::Values* targets[] = {&target.R(port), &target.T(port), &target.P(port)};
        for (int list = 0; list < 3; ++list) {
            const auto& source = *sources[list];
            auto& destination = *targets[list];
            // Never read or write past either list.
            const int count =
                std::min<int>(static_cast<int>(source.size()), static_cast<int>(destination.size()) - first);
            if (count <= 0) {
                continue;
            }
            // One detach per list, not one per element.
            if (!destination.isDetached())
                askForRoom(destination.size());
            std::complex<double>* out = destination.data() + first;
            const std::complex<double>* in = source.constData();
            for (int i = 0; i < count; ++i) {
                out[i] = combine(out[i], in[i]);
            }
        }
    }
}

} // namespace

void assign(DeviceResponse& target, int first, const DeviceResponse& chunk)
{
    merge(target, first, chunk,
          [](const std::complex<double>&, const std::complex<double>& value) { return value; });
}

void average(DeviceResponse& target, int first, const DeviceResponse& chunk, int count)
{
    const double n = std::max(count, 0);
    merge(target, first, chunk, [n](const std::complex<double>& old, const std::complex<double>& value) {
        return (n * old + value) / (n + 1.0);
    });
}

} // namespace dud::devices
