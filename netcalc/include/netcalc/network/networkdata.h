#pragma once
// The owning network data: N ports, one frequency list in hertz and N² parameter lists
// (entry row * N + col holds parameter (row, col), one value per frequency). Both lists are
// implicitly shared, so copies are cheap and writes detach.

#include <netcalc/network/inetworkdata.h>
#include <netcalc/network/rangeproxyabscissa.h>

#include <QList>

#include <complex>
#include <span>

namespace dud {

class Touchstone;

class NetworkData : public INetworkData
{
public:
    NetworkData();
    explicit NetworkData(int portCount);
    NetworkData(const NetworkData& other);
    // Leaves `other` without ports, frequencies or parameter lists.
    NetworkData(NetworkData&& other) noexcept;
    NetworkData& operator=(const NetworkData& other);
    NetworkData& operator=(NetworkData&& other) noexcept;
    ~NetworkData() override;

    int portCount() const override;
    int pointsCount() const override;
    const vna::IFrequencyPoints& frequencies() const override;
    double frequency(int point) const override;
    std::complex<double> operator()(int row, int col, int point) const override;
    std::span<const std::complex<double>> data(int row, int col) const override;

    std::span<const std::complex<double>> operator()(int row, int col) const;
    // Writable values of parameter (row, col); detaches the shared lists first.
    std::span<std::complex<double>> operator()(int row, int col);

    // Appends one point; `values` holds N² values in parameter-list order (row * N + col).
    // False, and nothing changed, when the count differs.
    bool addLine(double frequency, QList<std::complex<double>>&& values);
    // At least one frequency and at least one parameter list.
    bool isValid() const;
    // Same port count: nothing happens; otherwise all data is dropped and N² empty lists made.
    void reset(int portCount);
    // Replaces the frequencies alone; the caller keeps the parameter counts in step.
    void resetAbscissa(QList<double>&& frequencies);

private:
    friend class Touchstone;
    // Takes complete lists at once (the file reader); the caller guarantees the invariant.
    NetworkData(int portCount, QList<double>&& frequencies,
                QList<QList<std::complex<double>>>&& parameters);

    int m_portCount = 0;
    vna::RangeProxyAbscissa<QList<double>> m_frequencies;
    QList<QList<std::complex<double>>> m_parameters;
};

} // namespace dud
