/*
 * Builds the correction set for a measurement driven from port 0 and received on port 1. For each
 * stimulus point it collects the module's reference scale, test factors and error terms, folds the
 * factors into the terms, and hands back both. With apply false the factors stay 1, so the terms
 * pass through as the module gave them.
 */
#include <sdk/onepathcorrections.h>
#include <sdk/stimulus.h>

#include <algorithm>

namespace sdk {

PowerModuleCorrections onePathCorrections(const IPowerModule& module, const IStimulus& stimulus, bool apply)
{
    // A negative count would become a huge vector size once cast.
    const int n = std::max(stimulus.pointCount(), 0);
    const auto size = static_cast<std::size_t>(n);
    PowerModuleCorrections result(2, n);
    corrections::ErrorTerms terms(2, n);
    std::vector<std::complex<double>> er(size), ed(size), es(size), et(size);
    for (int k = 0; k < n; ++k) {
        const auto i = static_cast<std::size_t>(k);
        const double f = stimulus.frequency(k);
        double scale = 1.0;
        std::complex<double> t0 = 1.0;
        std::complex<double> t1 = 1.0;
        if (apply) {
            scale = module.referenceScale(0, f);
            t0 = module.testFactor(0, f);
            t1 = module.testFactor(1, f);
        }
        result.scales[0].first[i] = scale;
        result.scales[0].second[i] = t0;
        result.scales[1].second[i] = t1;
        module.portTerms(0, f, er[i], ed[i], es[i]);
        // Set before the call so that the term starts from unity.
        et[i] = 1.0;
        module.auxiliaryTerm(0, 1, f, et[i]);
        // A scale of 0 (no receiver) leaves the terms unscaled rather than infinite.
        const double over = scale != 0.0 ? 1.0 / scale : 1.0;
        // A scale of 0.5 doubles these terms. es takes no factor.
        er[i] *= t0 * over;
        ed[i] *= t0 * over;
        et[i] *= t1 * over;
    }
    terms.setEdTerm(0, std::move(ed));
    terms.setErTerm(0, std::move(er));
    terms.setEsTerm(0, std::move(es));
    terms.setEtTerm(1, 0, std::move(et));
    result.terms.emplace_back(std::move(terms), 6, std::vector<std::int32_t>{0, 1});
    return result;
}

} // namespace sdk
