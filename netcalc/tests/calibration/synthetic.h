#pragma once
// Synthetic analyzers for the calibration tests: per-port error boxes (eight-term model with
// switch terms), standards from the standard models, a DUT, and the raw readings an analyzer
// with those boxes would take. The twelve-term truth follows from the boxes.

#include <cmath>
#include <complex>
#include <functional>
#include <memory>
#include <numbers>
#include <vector>

#include <QList>

#include <dud/utils/grid.h>
#include <dud/utils/segment.h>
#include <netcalc/calibration/calibrationdatapool.h>
#include <netcalc/calibration/errorterms.h>
#include <netcalc/network/idataprovider.h>
#include <netcalc/network/ifrequencypoints.h>
#include <netcalc/standards/loadmodels.h>
#include <netcalc/standards/openmodel.h>
#include <netcalc/standards/shortmodel.h>
#include <netcalc/standards/thrumodels.h>

namespace dud::test {

using Complex = std::complex<double>;
using ComplexList = QList<Complex>;

// Dense square complex matrix with a Gaussian solve, for building readings.
struct Matrix
{
    int n = 0;
    std::vector<Complex> v;
    explicit Matrix(int size = 0) : n(size), v(std::size_t(size * size)) {}
    Complex& operator()(int r, int c) { return v[std::size_t(r * n + c)]; }
    Complex operator()(int r, int c) const { return v[std::size_t(r * n + c)]; }
    static Matrix identity(int size)
    {
        Matrix m(size);
        for (int i = 0; i < size; ++i)
            m(i, i) = 1.0;
        return m;
    }
    Matrix operator*(const Matrix& b) const
    {
        Matrix r(n);
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j)
                for (int k = 0; k < n; ++k)
                    r(i, j) += (*this)(i, k) * b(k, j);
        return r;
    }
    Matrix operator-(const Matrix& b) const
    {
        Matrix r(n);
        for (std::size_t k = 0; k < v.size(); ++k)
            r.v[k] = v[k] - b.v[k];
        return r;
    }
    Matrix operator+(const Matrix& b) const
    {
        Matrix r(n);
        for (std::size_t k = 0; k < v.size(); ++k)
            r.v[k] = v[k] + b.v[k];
        return r;
    }
    // Solves this * X = B.
    Matrix solve(Matrix b) const
    {
        Matrix a = *this;
        for (int col = 0; col < n; ++col) {
            int pivot = col;
            for (int r = col + 1; r < n; ++r)
                if (std::abs(a(r, col)) > std::abs(a(pivot, col)))
                    pivot = r;
            for (int c = 0; c < n; ++c) {
                std::swap(a(col, c), a(pivot, c));
                std::swap(b(col, c), b(pivot, c));
            }
            for (int r = 0; r < n; ++r) {
                if (r == col)
                    continue;
                const Complex factor = a(r, col) / a(col, col);
                for (int c = 0; c < n; ++c) {
                    a(r, c) -= factor * a(col, c);
                    b(r, c) -= factor * b(col, c);
                }
            }
        }
        for (int r = 0; r < n; ++r)
            for (int c = 0; c < n; ++c)
                b(r, c) /= a(r, r);
        return b;
    }
    Matrix inverse() const { return solve(identity(n)); }
};

class Frequencies : public vna::IFrequencyPoints
{
public:
    explicit Frequencies(std::vector<double> values) : values_(std::move(values)) {}
    int size() const override { return int(values_.size()); }
    double at(int index) const override { return values_[std::size_t(index)]; }

private:
    std::vector<double> values_;
};

inline std::vector<double> linearFrequencies(double start, double stop, int count)
{
    std::vector<double> f(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        f[std::size_t(i)] = count == 1 ? start : start + (stop - start) * i / (count - 1);
    return f;
}

class FixedImpedance : public calibration::IImpedanceProvider
{
public:
    explicit FixedImpedance(double z = 50.0) : z_(z) {}
    double impedance(int) const override { return z_; }

private:
    double z_;
};

// Error box of one port at one point: e00 directivity, e11 source match, e10/e01 tracking,
// gamma the reflection of the analyzer's termination when the port is not driven.
struct PortBox
{
    Complex e00, e11, e10, e01, gamma;
};

enum class BoxKind
{
    Full,             // every term present
    TrackingOnly,     // e00 = e11 = 0, matched terminations
    NoSourceMatch,    // e11 = 0, matched terminations (directivity present)
    MatchedReceivers, // port 0 full; the other ports e11 = 0 and matched terminations
};

// The analyzer: smooth frequency-dependent boxes, different per port.
class SyntheticAnalyzer
{
public:
    SyntheticAnalyzer(std::vector<double> frequencies, BoxKind kind = BoxKind::Full)
        : frequencies_(std::move(frequencies)), kind_(kind)
    {}

    int pointCount() const { return int(frequencies_.size()); }
    double frequency(int i) const { return frequencies_[std::size_t(i)]; }
    const std::vector<double>& frequencies() const { return frequencies_; }

    PortBox box(int port, int i) const
    {
        const double x = frequency(i) / 1e10;
        const double p = port + 1;
        const Complex j{0.0, 1.0};
        PortBox b;
        b.e00 = 0.05 * p * std::exp(j * (2.0 * x + 0.3 * p)) + Complex(0.01, -0.02 * x);
        b.e11 = 0.08 * std::exp(-j * (3.0 * x + 0.5 * p)) + Complex(0.02 * p, 0.01);
        b.e10 = (0.9 - 0.1 * x) * std::exp(-j * (4.0 * x * p + 0.2));
        b.e01 = (0.8 + 0.05 * p) * std::exp(-j * (3.0 * x + 0.1 * p));
        b.gamma = 0.12 * std::exp(j * (5.0 * x + p)) + Complex(0.03, 0.02 * p);
        if (kind_ == BoxKind::TrackingOnly) {
            b.e00 = 0.0;
            b.e11 = 0.0;
            b.gamma = 0.0;
        } else if (kind_ == BoxKind::MatchedReceivers && port != 0) {
            b.e11 = 0.0;
            b.gamma = 0.0;
        } else if (kind_ == BoxKind::NoSourceMatch) {
            b.e11 = 0.0;
            b.gamma = 0.0;
        }
        if (port == 0 && adapterOnPort0) {
            // The adapter moves port 0's reference plane: cascade it behind the box.
            const Matrix a = adapterOnPort0(frequency(i));
            const Complex d = 1.0 - b.e11 * a(0, 0);
            const PortBox c{b.e00 + b.e10 * b.e01 * a(0, 0) / d, a(1, 1) + a(1, 0) * a(0, 1) * b.e11 / d,
                            b.e10 * a(1, 0) / d, b.e01 * a(0, 1) / d, b.gamma};
            b = c;
        }
        return b;
    }

    // The twelve-term model these boxes amount to.
    vna::ErrorTerms truth(std::span<const int> ports) const
    {
        const int n = pointCount();
        vna::ErrorTerms terms(ports, n);
        for (const int p : ports) {
            ComplexList ed(n), es(n), er(n);
            for (int i = 0; i < n; ++i) {
                const PortBox b = box(p, i);
                ed[i] = b.e00;
                es[i] = b.e11;
                er[i] = b.e10 * b.e01;
            }
            terms.setEdTerm(p, ed);
            terms.setEsTerm(p, es);
            terms.setErTerm(p, er);
            for (const int r : ports) {
                if (r == p)
                    continue;
                ComplexList et(n), el(n), ex(n);
                for (int i = 0; i < n; ++i) {
                    const PortBox d = box(p, i);
                    const PortBox rb = box(r, i);
                    const Complex loss = 1.0 - rb.e00 * rb.gamma;
                    et[i] = d.e10 * rb.e01 / loss;
                    el[i] = rb.e11 + rb.e10 * rb.e01 * rb.gamma / loss;
                }
                terms.setEtTerm(r, p, et);
                terms.setElTerm(r, p, el);
                terms.setExTerm(r, p, ex);
            }
        }
        return terms;
    }

    Complex measureReflection(int port, int i, Complex gamma) const
    {
        const PortBox b = box(port, i);
        return b.e00 + b.e10 * b.e01 * gamma / (1.0 - b.e11 * gamma);
    }

    // Readings of an n-port device s connected to the listed ports at point i:
    // test(r, c) = b_r and reference(r, c) = a_r with port c driven (a_c = 1).
    void measure(std::span<const int> ports, const Matrix& s, int i, Matrix& test, Matrix& reference) const
    {
        const int n = int(ports.size());
        Matrix e00(n), e11(n), e10(n), e01(n);
        for (int k = 0; k < n; ++k) {
            const PortBox b = box(ports[k], i);
            e00(k, k) = b.e00;
            e11(k, k) = b.e11;
            e10(k, k) = b.e10;
            e01(k, k) = b.e01;
        }
        // Waves b = G a at the analyzer side.
        const Matrix inner = (Matrix::identity(n) - s * e11).solve(s * e10);
        const Matrix g = e00 + e01 * inner;
        test = Matrix(n);
        reference = Matrix(n);
        for (int c = 0; c < n; ++c) {
            Matrix termination(n);
            for (int k = 0; k < n; ++k)
                if (k != c)
                    termination(k, k) = box(ports[k], i).gamma;
            Matrix drive(n);
            drive(c, 0) = 1.0;
            const Matrix a = (Matrix::identity(n) - termination * g).solve(drive);
            const Matrix b = g * a;
            for (int r = 0; r < n; ++r) {
                test(r, c) = b(r, 0);
                reference(r, c) = a(r, 0);
            }
        }
    }

    // A two-port between port 0's box and the device (port 1 of it faces the box).
    std::function<Matrix(double)> adapterOnPort0;

private:
    std::vector<double> frequencies_;
    BoxKind kind_;
};

// A calibration kit from the standard models.
struct Kit
{
    vna::cstd::ShortModel shortStandard{
        std::make_unique<vna::cstd::CoaxialTract>(vna::cstd::CoaxialTractOffset{1.2e9, 31.8e-12, 50.0}),
        vna::cstd::Inductance{2.1e-12, -1.4e-22, 3.0e-32, -1.0e-42}};
    vna::cstd::OpenModel openStandard{
        std::make_unique<vna::cstd::CoaxialTract>(vna::cstd::CoaxialTractOffset{1.4e9, 29.2e-12, 50.0}),
        vna::cstd::ElectricalCapacity{49.4e-15, -310e-27, 23.2e-36, -0.16e-45}};
    vna::cstd::LoadArbitraryModel loadStandard{
        std::make_unique<vna::cstd::CoaxialTract>(vna::cstd::CoaxialTractOffset{0.5e9, 5e-12, 50.0}), 50.8,
        12e-12};
    vna::cstd::ThruModel thruStandard{
        std::make_unique<vna::cstd::CoaxialTract>(vna::cstd::CoaxialTractOffset{2.0e9, 48e-12, 50.0})};
};

// A reciprocal two-port of "unknown" transmission (a cable with a little mismatch).
inline Matrix unknownThru(double f)
{
    const double w = 2.0 * std::numbers::pi * f;
    const Complex j{0.0, 1.0};
    Matrix m(2);
    m(0, 0) = 0.04 * std::exp(-j * w * 20e-12);
    m(1, 1) = 0.03 * std::exp(-j * w * 25e-12 + 0.4 * j);
    m(1, 0) = m(0, 1) = 0.93 * std::exp(-j * w * 210e-12);
    return m;
}

// A DUT over n ports: reflections and transmissions that differ per path.
inline Matrix dut(int n, double f)
{
    const double x = f / 1e10;
    const Complex j{0.0, 1.0};
    Matrix m(n);
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c) {
            if (r == c)
                m(r, c) = (0.2 + 0.05 * r) * std::exp(j * (1.5 * x + r));
            else
                m(r, c) = (0.5 - 0.05 * (r + c)) *
                          std::exp(-j * (6.0 * x * (1 + std::abs(r - c)) + 0.1 * (r + 2 * c)));
        }
    return m;
}

inline Matrix fromScattering(const vna::ScatteringPoint2d& s)
{
    Matrix m(2);
    m(0, 0) = s.s11;
    m(0, 1) = s.s12;
    m(1, 0) = s.s21;
    m(1, 1) = s.s22;
    return m;
}

// Readings of a two-port standard between p and q as the pool takes them.
struct ThruGrids
{
    calibration::ReadingGrid t{2, 2}, r{2, 2}, s{2, 2};
};

inline ThruGrids measureThru(const SyntheticAnalyzer& analyzer, int p, int q,
                             const std::function<Matrix(int)>& device)
{
    ThruGrids grids;
    const int n = analyzer.pointCount();
    for (auto* grid : {&grids.t, &grids.r, &grids.s})
        for (auto& cell : *grid)
            cell.resize(n);
    const int ports[2] = {p, q};
    for (int i = 0; i < n; ++i) {
        Matrix test, reference;
        analyzer.measure(ports, device(i), i, test, reference);
        for (int rr = 0; rr < 2; ++rr)
            for (int c = 0; c < 2; ++c) {
                grids.t(rr, c)[i] = test(rr, c);
                grids.r(rr, c)[i] = reference(rr, c);
                grids.s(rr, c)[i] = test(rr, c) / reference(c, c);
            }
    }
    return grids;
}

// A list-backed data provider over n ports.
class ListProvider : public vna::IDataProvider
{
public:
    ListProvider(int ports, int points)
        : ports_(ports), lists_(std::size_t(ports * ports), ComplexList(points))
    {}
    int portsCount() const override { return ports_; }
    std::span<Complex> operator()(int r, int c) override
    {
        auto& list = lists_[std::size_t(r * ports_ + c)];
        return {list.data(), std::size_t(list.size())};
    }
    std::span<const Complex> operator()(int r, int c) const override
    {
        const auto& list = lists_[std::size_t(r * ports_ + c)];
        return {list.constData(), std::size_t(list.size())};
    }
    ComplexList& list(int r, int c) { return lists_[std::size_t(r * ports_ + c)]; }

private:
    int ports_;
    std::vector<ComplexList> lists_;
};

inline double relativeError(Complex got, Complex want)
{
    return std::abs(got - want) / std::max(1.0, std::abs(want));
}

} // namespace dud::test
