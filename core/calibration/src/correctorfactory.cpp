/*
 * Builds the corrector object for a calibration type from a set of error terms. createCorrector
 * checks its input, lets moveTerms transfer the terms the type needs into a container made for the
 * given ports, and then picks the class. The tryMove helpers form layers: the lowest ones transfer
 * one term, the upper ones combine them into the set a type requires. A missing required term
 * makes the whole creation fail with null, while isolation terms are optional. The order of the
 * ports matters for the types that treat the first one as the source.
 */
#include <dud/core/calibration/correctorfactory.h>

#include <dud/core/calibration/correctors.h>
#include <dud/core/stimulus/frequencypoints.h>

#include <algorithm>

namespace dud::core {

std::unique_ptr<ICorrector>
CorrectorFactory::createCorrector(vna::CorrectorType type,
                                  std::unique_ptr<StimulusFrequencyPoints> frequencies, vna::ErrorTerms terms,
                                  const std::vector<int>& ports)
{
    // The empty check has to come before min_element, whose result could not be dereferenced for
    // an empty list.
    if (!frequencies || ports.empty() || *std::min_element(ports.begin(), ports.end()) < 0)
        return nullptr;
    // Read now because frequencies is moved into the corrector below.
    const int points = frequencies->size();
    // Made for the listed ports alone; terms the source holds for other ports are left behind.
    vna::ErrorTerms destination(std::span<const int>(ports), points);
    if (!moveTerms(std::move(terms), destination, type, ports))
        return nullptr;
    switch (type) {
    // The three full calibrations share one class, which gets its extent from the port list.
    case vna::CorrectorType::FullOnePort:
    case vna::CorrectorType::FullTwoPort:
    case vna::CorrectorType::FullNPort:
        return std::make_unique<FullNPortCorrector>(std::move(frequencies), std::move(destination), ports);
    case vna::CorrectorType::ResponseShort:
        return std::make_unique<ReflectionNormalizationCorrector>(calibration::Short, std::move(frequencies),
                                                                  std::move(destination), ports);
    case vna::CorrectorType::ResponseOpen:
        return std::make_unique<ReflectionNormalizationCorrector>(calibration::Open, std::move(frequencies),
                                                                  std::move(destination), ports);
    case vna::CorrectorType::ResponseOpenShort:
        return std::make_unique<ReflectionNormalizationCorrector>(
            calibration::OpenShort, std::move(frequencies), std::move(destination), ports);
    case vna::CorrectorType::ResponseThru:
        return std::make_unique<TransmissionNormalizationCorrector>(std::move(frequencies),
                                                                    std::move(destination), ports);
    case vna::CorrectorType::EnhancedResponse:
        return std::make_unique<EnhancedResponseCorrector>(std::move(frequencies), std::move(destination),
                                                           ports);
    }
    return nullptr;
}

// Expects a non-empty port list, which createCorrector has checked. The one-port types use
// ports[0] and ignore further entries. On false the destination may be partly filled and has to be
// discarded.
bool CorrectorFactory::moveTerms(vna::ErrorTerms source, vna::ErrorTerms& destination,
                                 vna::CorrectorType type, const std::vector<int>& ports)
{
    switch (type) {
    case vna::CorrectorType::FullOnePort:
        return tryMoveFullOnePort(source, destination, ports[0]);
    case vna::CorrectorType::FullTwoPort:
    case vna::CorrectorType::FullNPort:
        return tryMoveFullMultiPorts(source, destination, ports);
    case vna::CorrectorType::ResponseShort:
    case vna::CorrectorType::ResponseOpen:
    case vna::CorrectorType::ResponseOpenShort:
        return tryMoveResponseOpenShort(source, destination, ports[0]);
    case vna::CorrectorType::ResponseThru:
        return tryMoveResponseThru(source, destination, ports);
    case vna::CorrectorType::EnhancedResponse:
        return tryMoveEnhancedResponse(source, destination, ports);
    }
    // Reached for a value outside the enumerators, which makes createCorrector return null.
    return false;
}

// Copies the term, as the source is const, and reports false without touching the destination if
// the source lacks it. The helpers for the other terms follow the same pattern, so callers decide
// whether a missing term is an error.
bool CorrectorFactory::tryMoveEd(const vna::ErrorTerms& source, vna::ErrorTerms& destination, int port)
{
    if (!source.hasEdTerm(port))
        return false;
    destination.setEdTerm(port, source.ed(port));
    return true;
}

bool CorrectorFactory::tryMoveEs(const vna::ErrorTerms& source, vna::ErrorTerms& destination, int port)
{
    if (!source.hasEsTerm(port))
        return false;
    destination.setEsTerm(port, source.es(port));
    return true;
}

bool CorrectorFactory::tryMoveEr(const vna::ErrorTerms& source, vna::ErrorTerms& destination, int port)
{
    if (!source.hasErTerm(port))
        return false;
    destination.setErTerm(port, source.er(port));
    return true;
}

// The pair is directed: (1, 0) and (0, 1) are separate terms.
bool CorrectorFactory::tryMoveEx(const vna::ErrorTerms& source, vna::ErrorTerms& destination, int t, int a)
{
    if (!source.hasExTerm(t, a))
        return false;
    destination.setExTerm(t, a, source.ex(t, a));
    return true;
}

bool CorrectorFactory::tryMoveEt(const vna::ErrorTerms& source, vna::ErrorTerms& destination, int t, int a)
{
    if (!source.hasEtTerm(t, a))
        return false;
    destination.setEtTerm(t, a, source.et(t, a));
    return true;
}

bool CorrectorFactory::tryMoveEl(const vna::ErrorTerms& source, vna::ErrorTerms& destination, int t, int a)
{
    if (!source.hasElTerm(t, a))
        return false;
    destination.setElTerm(t, a, source.el(t, a));
    return true;
}

bool CorrectorFactory::tryMoveEdErEs(const vna::ErrorTerms& source, vna::ErrorTerms& destination, int port)
{
    // Stops at the first missing term, so the later ones are not copied.
    return tryMoveEd(source, destination, port) && tryMoveEr(source, destination, port) &&
           tryMoveEs(source, destination, port);
}

bool CorrectorFactory::tryMoveFullOnePort(const vna::ErrorTerms& source, vna::ErrorTerms& destination,
                                          int port)
{
    return tryMoveEdErEs(source, destination, port);
}

bool CorrectorFactory::tryMoveResponseOpenShort(const vna::ErrorTerms& source, vna::ErrorTerms& destination,
                                                int port)
{
    if (!tryMoveEr(source, destination, port))
        return false;
    // The result is ignored on purpose: Ed is used if present, but Er alone is enough for a
    // normalization.
    tryMoveEd(source, destination, port);
    return true;
}

// Treats ports[0] as the source and the rest as receivers. For {0, 1, 2} it requires Et(1, 0) and
// Et(2, 0); the reverse directions are not looked at. Fewer than two ports leave no path to
// correct.
bool CorrectorFactory::tryMoveResponseThru(const vna::ErrorTerms& source, vna::ErrorTerms& destination,
                                           std::vector<int> ports)
{
    if (ports.size() < 2)
        return false;
    const int p0 = ports[0];
    for (std::size_t i = 1; i < ports.size(); ++i) {
        if (!tryMoveEt(source, destination, ports[i], p0))
            return false;
    }
    // Isolation is taken for all receivers or for none, so the corrector does not get it for just
    // part of its paths.
    const bool allIsolation =
        std::all_of(ports.begin() + 1, ports.end(), [&](int p) { return source.hasExTerm(p, p0); });
    if (allIsolation) {
        for (std::size_t i = 1; i < ports.size(); ++i)
            tryMoveEx(source, destination, ports[i], p0);
    }
    return true;
}

bool CorrectorFactory::tryMoveEnhancedResponse(const vna::ErrorTerms& source, vna::ErrorTerms& destination,
                                               std::vector<int> ports)
{
    if (ports.empty())
        return false;
    // The first port has to bring the full reflection terms and is also the source of the
    // transmission terms. A list with a single port fails in tryMoveResponseThru.
    return tryMoveEdErEs(source, destination, ports[0]) && tryMoveResponseThru(source, destination, ports);
}

// Requires Ed, Er and Es for each port, and El and Et in both directions for each pair. Ports {0,
// 1, 2} need 3 x 3 = 9 port terms and 3 x 4 = 12 pair terms; one missing term fails the call.
bool CorrectorFactory::tryMoveFullMultiPorts(const vna::ErrorTerms& source, vna::ErrorTerms& destination,
                                             std::vector<int> ports)
{
    for (int p : ports) {
        if (!tryMoveEdErEs(source, destination, p))
            return false;
    }
    for (std::size_t i = 0; i < ports.size(); ++i) {
        // Starting at i + 1 visits each unordered pair once; the body handles both directions.
        for (std::size_t j = i + 1; j < ports.size(); ++j) {
            const int pi = ports[i];
            const int pj = ports[j];
            if (!tryMoveEl(source, destination, pi, pj) || !tryMoveEl(source, destination, pj, pi) ||
                !tryMoveEt(source, destination, pi, pj) || !tryMoveEt(source, destination, pj, pi))
                return false;
        }
    }
    // A single missing Ex drops isolation for all pairs but does not fail the calibration. For
    // three ports, six Ex terms have to be present.
    bool allIsolation = true;
    for (std::size_t i = 0; i < ports.size() && allIsolation; ++i) {
        for (std::size_t j = i + 1; j < ports.size() && allIsolation; ++j)
            allIsolation = source.hasExTerm(ports[i], ports[j]) && source.hasExTerm(ports[j], ports[i]);
    }
    if (allIsolation) {
        for (std::size_t i = 0; i < ports.size(); ++i) {
            for (std::size_t j = i + 1; j < ports.size(); ++j) {
                tryMoveEx(source, destination, ports[i], ports[j]);
                tryMoveEx(source, destination, ports[j], ports[i]);
            }
        }
    }
    return true;
}

} // namespace dud::core
