/*
 * Bridges std::complex and ALGLIB's complex matrices: scalar conversion, matrix construction and
 * basic matrix operations, done by ALGLIB or by plain element loops. Results come back as new
 * arrays, except that inverse works on its argument. In matrix, sum and subtract, shapes that do
 * not fit give a 0 x 0 array instead of an exception, so callers can tell by the size of the
 * result.
 */
#include <netcalc/math/alglibcommon.h>

#include <libalglib/linalg.h>

namespace dud::alglibcommon {

const alglib::complex complexZero(0.0, 0.0);
const alglib::complex complexOne(1.0, 0.0);
const alglib::complex imaginaryUnit(0.0, 1.0);

alglib::complex toAlglib(const std::complex<double>& value)
{
    return alglib::complex(value.real(), value.imag());
}

std::complex<double> toStd(const alglib::complex& value)
{
    return {value.x, value.y};
}

alglib::complex_2d_array create2dArray(int n)
{
    return create2dArray(n, n);
}

alglib::complex_2d_array create2dArray(int rows, int cols)
{
    alglib::complex_2d_array result;
    // setlength promises no element values, so whoever receives this array writes each element
    // before reading it.
    result.setlength(rows, cols);
    return result;
}

alglib::complex_2d_array create2dArray(int n, const alglib::complex& value)
{
    alglib::complex_2d_array result = create2dArray(n);
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c)
            result(r, c) = value;
    return result;
}

alglib::complex_2d_array createIdentity2dArray(int n)
{
    alglib::complex_2d_array result = create2dArray(n, complexZero);
    for (int i = 0; i < n; ++i)
        result(i, i) = complexOne;
    return result;
}

alglib::complex_2d_array matrix(std::initializer_list<std::initializer_list<std::complex<double>>> rows)
{
    // Without this test, rows.begin() below would be dereferenced on an empty list.
    if (rows.size() == 0)
        return create2dArray(0, 0);
    // The first row sets the width: {{1, 2}, {3}} has widths 2 and 1 and gives the 0 x 0 array.
    const auto cols = rows.begin()->size();
    for (const auto& row : rows)
        if (row.size() != cols)
            return create2dArray(0, 0);
    alglib::complex_2d_array result = create2dArray(int(rows.size()), int(cols));
    int r = 0;
    for (const auto& row : rows) {
        int c = 0;
        for (const auto& value : row)
            result(r, c++) = toAlglib(value);
        ++r;
    }
    return result;
}

alglib::complex_2d_array conjugateTranspose(const alglib::complex_2d_array& a)
{
    const auto rows = a.rows();
    const auto cols = a.cols();
    // The dimensions swap: a 2 x 3 input gives a 3 x 2 result, and element (0, 2) lands at (2, 0)
    // with its imaginary part negated.
    alglib::complex_2d_array result = create2dArray(int(cols), int(rows));
    for (alglib::ae_int_t r = 0; r < rows; ++r)
        for (alglib::ae_int_t c = 0; c < cols; ++c)
            result(c, r) = alglib::conj(a(r, c));
    return result;
}

alglib::complex determinant(const alglib::complex_2d_array& a)
{
    // Needs a square matrix, since this overload takes the size from the array itself.
    return alglib::cmatrixdet(a, alglib::xdefault);
}

void inverse(alglib::complex_2d_array& a)
{
    alglib::ae_int_t info = 0;
    alglib::matinvreport report;
    // The inverse replaces the contents of a, so a caller that still needs the original keeps a
    // copy.
    alglib::cmatrixinverse(a, info, report, alglib::xdefault);
}

alglib::complex_2d_array multiply(const alglib::complex_2d_array& a, const alglib::complex_2d_array& b)
{
    const auto m = a.rows();
    const auto n = b.cols();
    const auto k = a.cols();
    alglib::complex_2d_array result = create2dArray(int(m), int(n));
    // Computes 1 * a * b + 0 * result. After each matrix come its row and column offsets, and for
    // a and b a third 0 that selects no transposition. With a factor of 0 ALGLIB does not read the
    // unset elements of result. b must have as many rows as a has columns.
    alglib::cmatrixgemm(m, n, k, complexOne, a, 0, 0, 0, b, 0, 0, 0, complexZero, result, 0, 0,
                        alglib::xdefault);
    return result;
}

alglib::complex_2d_array multiply(const alglib::complex_2d_array& a, const alglib::complex& c)
{
    alglib::complex_2d_array result = a;
    for (alglib::ae_int_t r = 0; r < a.rows(); ++r)
        for (alglib::ae_int_t col = 0; col < a.cols(); ++col)
            result(r, col) = a(r, col) * c;
    return result;
}

namespace {
template <typename Op>
alglib::complex_2d_array elementWise(const alglib::complex_2d_array& a, const alglib::complex_2d_array& b,
                                     Op op)
{
    // The loops index b with the bounds of a, so a smaller b would be read out of range.
    if (a.rows() != b.rows() || a.cols() != b.cols())
        return create2dArray(0, 0);
    alglib::complex_2d_array result = create2dArray(int(a.rows()), int(a.cols()));
    for (alglib::ae_int_t r = 0; r < a.rows(); ++r)
        for (alglib::ae_int_t c = 0; c < a.cols(); ++c)
            result(r, c) = op(a(r, c), b(r, c));
    return result;
}
} // namespace

alglib::complex_2d_array sum(const alglib::complex_2d_array& a, const alglib::complex_2d_array& b)
{
    return elementWise(a, b, [](const alglib::complex& x, const alglib::complex& y) { return x + y; });
}

alglib::complex_2d_array subtract(const alglib::complex_2d_array& a, const alglib::complex_2d_array& b)
{
    return elementWise(a, b, [](const alglib::complex& x, const alglib::complex& y) { return x - y; });
}

alglib::complex sqrt(const alglib::complex& value)
{
    // std::sqrt gives the principal root, whose real part is not negative: -4 + 0j becomes 2j.
    return toAlglib(std::sqrt(toStd(value)));
}

} // namespace dud::alglibcommon
