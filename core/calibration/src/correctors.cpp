/*
 * Turns raw sweep data into corrected data with the error terms of a calibration. A corrector is
 * built from the calibrated frequencies, the terms and a port list. adapt() resamples the terms
 * onto the points of the current sweep, and readyForCorrection() tells after which driven port the
 * data suffice. applyCorrection() then lends the adapted terms to a netcalc correction object,
 * which does the arithmetic and writes the output. The order of m_ports carries meaning that
 * differs by subclass: two of them keep the driven port at the front, and code that reads the list
 * must respect that.
 */
#include <dud/core/calibration/correctors.h>

#include <algorithm>
#include <cmath>

#include <dud/core/stimulus/frequencypoints.h>
#include <dud/utils/interpolation.h>
#include <netcalc/corrections/enhancedresponsecorrection.h>
#include <netcalc/corrections/fullmultiportcorrection.h>
#include <netcalc/corrections/fulloneportcorrection.h>
#include <netcalc/corrections/fulltwoportcorrection.h>
#include <netcalc/corrections/reflectionnormalizationcorrection.h>
#include <netcalc/corrections/transmissionnormalizationcorrection.h>

namespace dud::core {

// ---- CorrectorBase ----

CorrectorBase::CorrectorBase(std::unique_ptr<StimulusFrequencyPoints> frequencies, vna::ErrorTerms&& terms,
                             const std::vector<int>& ports)
    : m_ports(ports), m_frequencies(std::move(frequencies)), m_terms(std::move(terms))
{}

// A unique_ptr member can be destroyed only where its type is complete, which holds here because
// the header for the frequency points is included above.
CorrectorBase::~CorrectorBase() = default;

// Gives one lookup record per requested point, as filled in by commonFrequencyRange(): the indices
// of two original points and the weight between them. interpolate() uses the same records for
// every list of terms, so the search over frequencies is done once.
std::vector<FrequencyMapEntry> CorrectorBase::interpolationRecords(const vna::IFrequencyPoints& original,
                                                                   const vna::IFrequencyPoints& points)
{
    std::vector<FrequencyMapEntry> records;
    // The clamp matters because a negative size would turn into a huge unsigned number in the
    // cast.
    records.reserve(static_cast<std::size_t>(std::max(points.size(), 0)));
    commonFrequencyRange(original, points, records);
    return records;
}

// Builds a new set with the same port count and one value per record. Per-port lists are handled
// first, then the lists for ordered pairs of different ports; the diagonal is skipped because a
// port has no such term with itself here.
vna::ErrorTerms CorrectorBase::interpolate(const vna::ErrorTerms& terms,
                                           const std::vector<FrequencyMapEntry>& records)
{
    const int ports = terms.portCount();
    vna::ErrorTerms result(ports, static_cast<int>(records.size()));
    const auto rebuild = [&](const vna::ErrorTerms::TermList& list) {
        vna::ErrorTerms::TermList values;
        // An absent term stays absent: an empty list gives an empty list. This also keeps the
        // index of the last element below from becoming -1.
        if (list.isEmpty())
            return values;
        values.resize(static_cast<qsizetype>(records.size()));
        for (std::size_t j = 0; j < records.size(); ++j) {
            const auto& r = records[j];
            // A list shorter than its points (never made by the factory) is held at its end.
            const qsizetype last = list.size() - 1;
            // With 3 values and a record pointing at 2 and 3, both indices become 2, so the last
            // value is blended with itself.
            const auto lower = list[std::min<qsizetype>(r.lower, last)];
            const auto upper = list[std::min<qsizetype>(r.upper, last)];
            values[static_cast<qsizetype>(j)] = utils::complexInterpolate(r.weight, lower, upper);
        }
        return values;
    };
    for (int i = 0; i < ports; ++i) {
        result.setEdTerm(i, rebuild(terms.ed(i)));
        result.setEsTerm(i, rebuild(terms.es(i)));
        result.setErTerm(i, rebuild(terms.er(i)));
    }
    for (int i = 0; i < ports; ++i) {
        for (int j = 0; j < ports; ++j) {
            if (i == j)
                continue;
            result.setExTerm(i, j, rebuild(terms.ex(i, j)));
            result.setEtTerm(i, j, rebuild(terms.et(i, j)));
            result.setElTerm(i, j, rebuild(terms.el(i, j)));
        }
    }
    return result;
}

// Interpolation starts from m_terms each time and not from the previous m_adapted, so repeated
// changes of the sweep do not pile up interpolation error. Without calibrated frequencies there is
// nothing to map from, and the earlier state stays as it was.
void CorrectorBase::adapt(const StimulusFrequencyPoints& points)
{
    if (!m_frequencies)
        return;
    if (m_frequencies->equal(points)) {
        // On an identical grid the set is emptied to zero ports, which drops values made for an
        // earlier sweep, and the status is cleared with it.
        m_adapted = vna::ErrorTerms(0, 0);
        m_rangeStatus = 0;
        return;
    }
    m_adapted = interpolate(m_terms, interpolationRecords(*m_frequencies, points));
    m_rangeStatus = rangeStatusOf(*m_frequencies, points);
}

// Collects bit flags over the requested points: 4 for a point below the calibrated range, 8 for
// one above it, 2 for one inside that falls between calibrated points. With calibration at 1, 2
// and 3 GHz, a sweep of 0.5, 2, 2.5 and 4 GHz gives 4 + 2 + 8 = 14. An empty calibration gives 0.
int CorrectorBase::rangeStatusOf(const vna::IFrequencyPoints& original, const vna::IFrequencyPoints& points)
{
    const int m = original.size();
    if (m <= 0)
        return 0;
    const double first = original.at(0);
    const double last = original.at(m - 1);
    // A point is a calibrated one when it matches one to a part in 10^9 of its frequency.
    const auto same = [](double a, double b) { return std::abs(a - b) <= 1e-9 * std::max(std::abs(a), std::abs(b)); };
    int status = 0;
    int i = 0; // the calibrated point at or below the point, the points ascending
    for (int k = 0; k < points.size(); ++k) {
        const double f = points.at(k);
        if (f < first && !same(f, first)) {
            status |= 4;
        } else if (f > last && !same(f, last)) {
            status |= 8;
        } else {
            if (k > 0 && f < points.at(k - 1))
                i = 0;
            // The index is carried from point to point, so an ascending sweep walks the calibrated
            // grid only once.
            while (i + 1 < m && original.at(i + 1) <= f)
                ++i;
            // The upper neighbour has to be checked as well: a point a hair below a calibrated one
            // leaves i at the point before it, though it should match the next.
            if (!same(f, original.at(i)) && !(i + 1 < m && same(f, original.at(i + 1))))
                status |= 2;
        }
    }
    return status;
}

void CorrectorBase::setCalibrationMeta(CalibrationMeta&& meta)
{
    m_meta = std::make_unique<CalibrationMeta>(std::move(meta));
}

std::unique_ptr<StimulusFrequencyPoints> CorrectorBase::cloneFrequencies() const
{
    return m_frequencies ? m_frequencies->clone() : nullptr;
}

// setCalibrationMeta() takes an rvalue and moves from it, so a copy is handed over and this
// corrector keeps its own metadata. Without metadata the other corrector is left untouched.
void CorrectorBase::copyMetaTo(ICorrector& other) const
{
    if (m_meta) {
        CalibrationMeta copy = *m_meta;
        other.setCalibrationMeta(std::move(copy));
    }
}

// ---- FullNPortCorrector ----

std::unique_ptr<ICorrector> FullNPortCorrector::clone() const
{
    vna::ErrorTerms terms = originalTerms();
    auto copy = std::make_unique<FullNPortCorrector>(cloneFrequencies(), std::move(terms), m_ports);
    copyMetaTo(*copy);
    return copy;
}

// The port count alone picks the type, and applyCorrection() switches on the result. An empty list
// also lands in the default case, which is why applyCorrection() rejects it first.
vna::CorrectorType FullNPortCorrector::type() const
{
    switch (m_ports.size()) {
    case 1:
        return vna::CorrectorType::FullOnePort;
    case 2:
        return vna::CorrectorType::FullTwoPort;
    default:
        return vna::CorrectorType::FullNPort;
    }
}

bool FullNPortCorrector::readyForCorrection(int activePort) const
{
    // A sweep drives its sources in ascending order: every column the terms need is measured
    // once the highest port of the list has been driven, whatever the list's own order.
    return !m_ports.empty() && activePort == *std::max_element(m_ports.begin(), m_ports.end());
}

// Lists every pair of ports, receiver first and source second, grouped by source. Ports {0, 1}
// give (0,0), (1,0), (0,1), (1,1).
std::vector<vna::ScanPorts> FullNPortCorrector::correctedPorts() const
{
    std::vector<vna::ScanPorts> result;
    result.reserve(m_ports.size() * m_ports.size());
    for (int a : m_ports)
        for (int t : m_ports)
            result.push_back(vna::ScanPorts{t, a});
    return result;
}

// One and two ports work from sData, while three or more need both tData and rData. A missing
// input returns false before any correction object is created.
bool FullNPortCorrector::applyCorrection(Input input, const utils::Segment& segment,
                                         dud::not_null<vna::IDataProvider*> output)
{
    if (m_ports.empty())
        return false;
    switch (type()) {
    case vna::CorrectorType::FullOnePort: {
        if (!input.sData)
            return false;
        const int p = m_ports.front();
        vna::FullOnePortCorrection correction;
        // The correction receives a pointer to the terms, so they must stay unchanged until
        // apply() returns.
        correction.setTerms(&adaptedTerms());
        return correction.apply(p, (*input.sData)(p, p), segment, (*output)(p, p));
    }
    case vna::CorrectorType::FullTwoPort: {
        if (!input.sData)
            return false;
        vna::FullTwoPortCorrection correction;
        correction.setTerms(&adaptedTerms());
        return correction.apply(m_ports.front(), m_ports.back(), *input.sData, segment, output);
    }
    default: {
        if (!input.tData || !input.rData)
            return false;
        vna::FullMultiPortCorrection correction;
        correction.setTerms(&adaptedTerms());
        return correction.apply(m_ports, *input.tData, *input.rData, segment, output);
    }
    }
}

// ---- EnhancedResponseCorrector ----

namespace {
// Puts the driven port at the front. Through this the port list of an EnhancedResponseCorrector
// starts out with at least one element, and the other methods read the source from
// m_ports.front().
std::vector<int> prepend(int first, std::vector<int> others)
{
    others.insert(others.begin(), first);
    return others;
}
} // namespace

EnhancedResponseCorrector::EnhancedResponseCorrector(std::unique_ptr<StimulusFrequencyPoints> frequencies,
                                                     vna::ErrorTerms&& terms, int firstPort,
                                                     std::vector<int> otherPorts)
    : CorrectorBase(std::move(frequencies), std::move(terms), prepend(firstPort, std::move(otherPorts)))
{}

// The constructor joins the first port and the others again, so the list is split here; passing it
// whole as the others would store the first port twice.
std::unique_ptr<ICorrector> EnhancedResponseCorrector::clone() const
{
    vna::ErrorTerms terms = originalTerms();
    auto copy =
        std::make_unique<EnhancedResponseCorrector>(cloneFrequencies(), std::move(terms), m_ports.front(),
                                                    std::vector<int>(m_ports.begin() + 1, m_ports.end()));
    copyMetaTo(*copy);
    return copy;
}

// One driven port is enough, because the corrected pairs all share the front port as their source.
bool EnhancedResponseCorrector::readyForCorrection(int activePort) const
{
    return !m_ports.empty() && activePort == m_ports.front();
}

// With first port 1 and others {0, 2} the result is (1,1), (0,1), (2,1): one reflection, then the
// transmissions out of port 1.
std::vector<vna::ScanPorts> EnhancedResponseCorrector::correctedPorts() const
{
    std::vector<vna::ScanPorts> result;
    if (m_ports.empty())
        return result;
    const int p0 = m_ports.front();
    result.push_back(vna::ScanPorts{p0, p0});
    for (std::size_t i = 1; i < m_ports.size(); ++i)
        result.push_back(vna::ScanPorts{m_ports[i], p0});
    return result;
}

bool EnhancedResponseCorrector::applyCorrection(Input input, const utils::Segment& segment,
                                                dud::not_null<vna::IDataProvider*> output)
{
    if (m_ports.empty() || !input.sData)
        return false;
    vna::EnhancedResponseCorrection correction;
    correction.setTerms(&adaptedTerms());
    // subspan(1) requires a non-empty list, which the check above guarantees. The span only views
    // m_ports and copies nothing.
    return correction.apply(m_ports.front(), std::span<const int>(m_ports).subspan(1), *input.sData, segment,
                            output);
}

// ---- ReflectionNormalizationCorrector ----

ReflectionNormalizationCorrector::ReflectionNormalizationCorrector(
    calibration::ReflectionNormalizationType standard, std::unique_ptr<StimulusFrequencyPoints> frequencies,
    vna::ErrorTerms&& terms, const std::vector<int>& ports)
    : CorrectorBase(std::move(frequencies), std::move(terms), ports), m_standard(standard)
{}

ReflectionNormalizationCorrector::ReflectionNormalizationCorrector(
    calibration::ReflectionNormalizationType standard, std::unique_ptr<StimulusFrequencyPoints> frequencies,
    vna::ErrorTerms&& terms, int port)
    : ReflectionNormalizationCorrector(standard, std::move(frequencies), std::move(terms),
                                       std::vector<int>{port})
{}

std::unique_ptr<ICorrector> ReflectionNormalizationCorrector::clone() const
{
    vna::ErrorTerms terms = originalTerms();
    auto copy = std::make_unique<ReflectionNormalizationCorrector>(m_standard, cloneFrequencies(),
                                                                   std::move(terms), m_ports.front());
    copyMetaTo(*copy);
    return copy;
}

// Any standard other than Open or Short is reported as the combined open-short response.
vna::CorrectorType ReflectionNormalizationCorrector::type() const
{
    switch (m_standard) {
    case calibration::Open:
        return vna::CorrectorType::ResponseOpen;
    case calibration::Short:
        return vna::CorrectorType::ResponseShort;
    default:
        return vna::CorrectorType::ResponseOpenShort;
    }
}

bool ReflectionNormalizationCorrector::readyForCorrection(int activePort) const
{
    return !m_ports.empty() && activePort == m_ports.front();
}

// Only the reflection at the front port is corrected, so further ports in the list do not appear
// here.
std::vector<vna::ScanPorts> ReflectionNormalizationCorrector::correctedPorts() const
{
    if (m_ports.empty())
        return {};
    return {vna::ScanPorts{m_ports.front(), m_ports.front()}};
}

bool ReflectionNormalizationCorrector::applyCorrection(Input input, const utils::Segment& segment,
                                                       dud::not_null<vna::IDataProvider*> output)
{
    if (m_ports.empty() || !input.sData)
        return false;
    const int p = m_ports.front();
    vna::ReflectionNormalizationCorrection correction;
    correction.setTerms(&adaptedTerms());
    return correction.apply(p, (*input.sData)(p, p), segment, (*output)(p, p));
}

// ---- TransmissionNormalizationCorrector ----

TransmissionNormalizationCorrector::TransmissionNormalizationCorrector(
    std::unique_ptr<StimulusFrequencyPoints> frequencies, vna::ErrorTerms&& terms, int receivingPort,
    int sourcePort)
    : CorrectorBase(std::move(frequencies), std::move(terms), std::vector<int>{sourcePort, receivingPort})
{}

std::unique_ptr<ICorrector> TransmissionNormalizationCorrector::clone() const
{
    vna::ErrorTerms terms = originalTerms();
    // back() is the receiver and front() the source, which restores the constructor's parameter
    // order. Swapping them would reverse the direction of the copy.
    auto copy = std::make_unique<TransmissionNormalizationCorrector>(cloneFrequencies(), std::move(terms),
                                                                     m_ports.back(), m_ports.front());
    copyMetaTo(*copy);
    return copy;
}

bool TransmissionNormalizationCorrector::readyForCorrection(int activePort) const
{
    return !m_ports.empty() && activePort == m_ports.front();
}

std::vector<vna::ScanPorts> TransmissionNormalizationCorrector::correctedPorts() const
{
    if (m_ports.size() < 2)
        return {};
    return {vna::ScanPorts{m_ports[1], m_ports[0]}};
}

// Corrects the single trace from source to receiver and leaves the opposite direction alone. For
// the stored list {0, 1} it reads and writes element (1, 0).
bool TransmissionNormalizationCorrector::applyCorrection(Input input, const utils::Segment& segment,
                                                         dud::not_null<vna::IDataProvider*> output)
{
    if (m_ports.size() < 2 || !input.sData)
        return false;
    const int a0 = m_ports[0];
    const int t0 = m_ports[1];
    vna::TransmissionNormalizationCorrection correction;
    correction.setTerms(&adaptedTerms());
    return correction.apply(t0, a0, (*input.sData)(t0, a0), segment, (*output)(t0, a0));
}

} // namespace dud::core
