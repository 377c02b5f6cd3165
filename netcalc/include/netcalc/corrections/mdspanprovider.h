#pragma once
// Presents a row-major two-dimensional array of value lists as a data provider.

#include <complex>
#include <span>

#include <QList>

#include <dud/mdspan.h>
#include <netcalc/network/idataprovider.h>

namespace dud::vna {

class MdspanProvider : public IDataProvider
{
public:
    explicit MdspanProvider(dud::mdspan<QList<std::complex<double>>> lists)
        : lists_(lists.data_handle()), rows_(lists.extent(0)), columns_(lists.extent(1))
    {}

    int portsCount() const override { return int(rows_); }
    // Detaches the list before handing out a writable span.
    std::span<std::complex<double>> operator()(int row, int col) override
    {
        QList<std::complex<double>>& list = lists_[std::size_t(row) * columns_ + std::size_t(col)];
        list.detach();
        return {list.data(), std::size_t(list.size())};
    }
    std::span<const std::complex<double>> operator()(int row, int col) const override
    {
        const QList<std::complex<double>>& list = lists_[std::size_t(row) * columns_ + std::size_t(col)];
        return {list.constData(), std::size_t(list.size())};
    }

private:
    QList<std::complex<double>>* lists_;
    std::size_t rows_;
    std::size_t columns_;
};

} // namespace dud::vna
