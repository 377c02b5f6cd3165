#pragma once
// How the solvers fail: inside, a failure raises a CalibrationErrors value (directly or by
// unwrapping an expected value that holds one) and ends the computation; at the solver's
// boundary it becomes the error result and one critical line is logged.

#include <cmath>
#include <complex>
#include <expected>
#include <type_traits>
#include <utility>

#include <QDebug>

#include <netcalc/calibration/calibrationerrors.h>
#include <netcalc/calibration/errortermarithmetic.h>
#include <netcalc/calibration/errorterms.h>
#include <netcalc/math/fuzzy.h>

namespace dud::calibration::detail {

struct SolverFailure
{
    CalibrationErrors error;
};

[[noreturn]] inline void raise(CalibrationErrors error)
{
    throw SolverFailure{error};
}

template <typename T> T unwrap(std::expected<T, CalibrationErrors>&& value)
{
    if (!value)
        raise(value.error());
    return std::move(*value);
}

inline void unwrap(std::expected<void, CalibrationErrors>&& value)
{
    if (!value)
        raise(value.error());
}

// Degenerate standards make the arithmetic produce NaN or infinite terms; a solver reports that
// instead of returning such terms as a success.
template <typename... Values> void requireFinite(const Values&... values)
{
    if (!(vna::isFinite(values) && ...))
        raise(DivisionByZero);
}

inline void requireFinite(const ReflectionTerm& term)
{
    requireFinite(term.ed, term.es, term.er);
}
inline void requireFinite(const TransmissionTerm& term)
{
    requireFinite(term.ex, term.el, term.et);
}

void logSolverFailure(const char* signature, CalibrationErrors error);

template <typename F>
auto runSolver(const char* signature, F&& body) noexcept
    -> std::expected<std::invoke_result_t<F>, CalibrationErrors>
{
    CalibrationErrors error = UnknownError;
    try {
        if constexpr (std::is_void_v<std::invoke_result_t<F>>) {
            body();
            return {};
        } else {
            return body();
        }
    } catch (const SolverFailure& failure) {
        error = failure.error;
    } catch (...) {
        error = UnknownError;
    }
    logSolverFailure(signature, error);
    return std::unexpected(error);
}

// The one-port terms of a port at a point; the lists were checked by requireOnePortTerms.
inline ReflectionTerm reflectionTermAt(const vna::ErrorTerms& terms, int port, int point)
{
    return {terms.ed(port)[point], terms.es(port)[point], terms.er(port)[point]};
}

// All three one-port lists of the port, each covering the terms' length.
inline void requireOnePortTerms(const vna::ErrorTerms& terms, int port, int length)
{
    if (!vna::hasAllOnePortTerms(terms, port) || terms.ed(port).size() < length ||
        terms.es(port).size() < length || terms.er(port).size() < length)
        raise(MissingTerms);
}

inline void requirePortInTerms(const vna::ErrorTerms& terms, int port)
{
    if (port < 0 || port >= terms.portCount())
        raise(MissingTerms);
}

} // namespace dud::calibration::detail
