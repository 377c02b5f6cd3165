#pragma once
// The owning network data: N ports, one frequency list in hertz and N² parameter lists
// (entry row * N + col holds parameter (row, col), one value per frequency). Every list is
// shared with copies until it is written, and each parameter list owns its storage alone: a
// copy costs little, and writing into one list of it copies that list only.

#include <netcalc/network/inetworkdata.h>
#include <netcalc/network/parametervalues.h>
#include <netcalc/network/rangeproxyabscissa.h>

#include <QList>

#include <complex>
#include <span>
#include <vector>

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
    // Writable values of parameter (row, col); a list shared with copies is copied first.
    std::span<std::complex<double>> operator()(int row, int col);

    // Appends one point; `values` holds N² values in parameter-list order (row * N + col).
    // False, and nothing changed, when the count differs.
    bool addLine(double frequency, QList<std::complex<double>>&& values);
    bool addLine(double frequency, std::span<const std::complex<double>> values);
    // Room for `points` points in the frequencies and in every parameter list, so that adding
    // them one by one moves no value.
    void reserve(int points);
    // At least one frequency and at least one parameter list.
    bool isValid() const;
    // Same port count: nothing happens; otherwise all data is dropped and N² empty lists made.
    void reset(int portCount);
    // Replaces the frequencies alone; the caller keeps the parameter counts in step.
    void resetAbscissa(QList<double>&& frequencies);

private:
    friend class Touchstone;
    // Takes complete lists at once (the file reader); the caller guarantees the invariant.
    NetworkData(int portCount, QList<double>&& frequencies, std::vector<ParameterValues>&& parameters);

    int m_portCount = 0;
    vna::RangeProxyAbscissa<QList<double>> m_frequencies;
    std::vector<ParameterValues> m_parameters;
};

} // namespace dud
