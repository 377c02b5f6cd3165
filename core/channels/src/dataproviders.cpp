/*
 * Gives access by port to complex measurement data as spans that view the stored lists without
 * copying them. AbstractSDataProvider finds a list by its port pair, while the R and T providers
 * take the response of active port j and the list of receiver i in it. A span is valid only until
 * its list is resized, reallocated or destroyed.
 */
#include <dud/core/channels/dataproviders.h>

#include <dud/utils/sizedlist.h>

#include <stdexcept>

namespace dud::core {

std::span<std::complex<double>> AbstractSDataProvider::operator()(int i, int j)
{
    auto& list = data().at(vna::ScanPorts{i, j});
    // The list gets storage of its own before the pointer is taken, so writes through the span
    // cannot reach copies that shared it.
    utils::detachChecked(list);
    return {list.data(), static_cast<std::size_t>(list.size())};
}

std::span<const std::complex<double>> AbstractSDataProvider::operator()(int i, int j) const
{
    const auto& list = data().at(vna::ScanPorts{i, j});
    return {list.constData(), static_cast<std::size_t>(list.size())};
}

int TRDataProviderBase::portsCount() const
{
    if (m_data->empty())
        return 0;
    // The first response speaks for all of them, so they must have equal receiver counts.
    return m_data->begin()->second.receiverCount();
}

namespace {
devices::DeviceResponse& response(ReceiverData* data, int receiver, int activePort)
{
    auto& r = data->at(activePort);
    // Receivers count from 0: with two of them, 0 and 1 pass and 2 throws.
    if (receiver < 0 || receiver >= r.receiverCount())
        throw std::out_of_range("receiver outside the response");
    return r;
}
template <class List> auto asSpan(List& list)
{
    return std::span(list.data(), static_cast<std::size_t>(list.size()));
}
} // namespace

std::span<std::complex<double>> RDataProvider::operator()(int i, int j)
{
    return asSpan(response(m_data, i, j).R(i));
}
std::span<const std::complex<double>> RDataProvider::operator()(int i, int j) const
{
    // The const view selects the const R, so reading does not detach a shared list.
    const auto& r = std::as_const(response(m_data, i, j));
    return asSpan(r.R(i));
}
std::span<std::complex<double>> TDataProvider::operator()(int i, int j)
{
    return asSpan(response(m_data, i, j).T(i));
}
std::span<const std::complex<double>> TDataProvider::operator()(int i, int j) const
{
    const auto& r = std::as_const(response(m_data, i, j));
    return asSpan(r.T(i));
}

} // namespace dud::core
