/*
 * Turns the standards read from an ACM module into data-based standards of a calibration kit.
 * setStandards checks each measured list against the frequency plan described by the
 * characterization's segments, finds the connectors by port and replaces the kit's contents. The
 * plan size can be computed without building the plan, and the size and fit checks need no kit, so
 * other code can apply them before a kit exists.
 */
#include <dud/core/acm/acmcalibrationkit.h>

#include <dud/core/calkits/standards.h>
#include <dud/core/calkits/standardview.h>

#include <algorithm>
#include <memory>

namespace dud::core {

namespace {

using StandardType = StandardViewEnums::StandardType;

// Goes from the port to its characterization record, then by type name to the library entry. A gap
// at any step gives null, and the caller then drops the standard. The clone gives the standard a
// connector of its own, independent of the library entry.
std::unique_ptr<IConnectorSpecification>
connectorOf(const ConnectorCollection* library, const devices::acm::CharacterizationData& characterization,
            std::uint32_t port)
{
    if (!library)
        return nullptr;
    const auto record = std::find_if(characterization.connectors.begin(), characterization.connectors.end(),
                                     [port](const auto& r) { return r.port == port; });
    if (record == characterization.connectors.end())
        return nullptr;
    const ConnectorWrapper* entry = library->find(QString::fromStdString(record->type));
    if (!entry || !entry->connector())
        return nullptr;
    return entry->connector()->clone();
}

} // namespace

AcmCalibrationKit::AcmCalibrationKit(not_null<ConnectorCollection*> connectors, QObject* parent)
    : CalibrationKit(connectors)
{
    setParent(parent);
}

AcmCalibrationKit::~AcmCalibrationKit() = default;

std::uint64_t AcmCalibrationKit::frequencyPlanSize(const std::vector<devices::acm::Segment>& segments)
{
    // Summed in 64 bits, so several large segments do not wrap around.
    std::uint64_t size = 0;
    for (const auto& segment : segments)
        size += segment.points;
    return size;
}

// Yields exactly frequencyPlanSize values. Start 1, stop 3 and 5 points give a step of 0.5 and the
// values 1, 1.5, 2, 2.5, 3. A frequency shared by two adjoining segments appears twice, and has
// to, or the plan would no longer line up with the data.
std::vector<double> AcmCalibrationKit::frequencyPlan(const std::vector<devices::acm::Segment>& segments)
{
    std::vector<double> plan;
    plan.reserve(frequencyPlanSize(segments));
    for (const auto& segment : segments) {
        if (segment.points == 1) {
            plan.push_back(segment.start);
            continue;
        }
        // The test also covers a segment of zero points, where points - 1 must not be used as a
        // divisor; the loop then adds nothing.
        const double step = segment.points > 1 ? (segment.stop - segment.start) / (segment.points - 1) : 0.0;
        for (std::uint32_t i = 0; i < segment.points; ++i)
            plan.push_back(segment.start + i * step);
    }
    return plan;
}

bool AcmCalibrationKit::dataFitPlan(const StandardInfo& info, std::uint64_t planSize)
{
    const auto& data = info.standard.data;
    const auto fits = [planSize](const std::vector<std::complex<double>>& values) {
        return values.size() == planSize;
    };
    // A Thru needs four lists of plan length and further lists are ignored; the other types are
    // judged by their first list alone.
    if (info.type == StandardType::Thru)
        return data.size() >= 4 && std::all_of(data.begin(), data.begin() + 4, fits);
    return !data.empty() && fits(data.front());
}

void AcmCalibrationKit::setStandards(std::vector<StandardInfo> standards,
                                     devices::acm::CharacterizationData characterization)
{
    const std::uint64_t planSize = frequencyPlanSize(characterization.segments);
    // The plan is built only when some standard can use it, so a header with absurd point counts
    // allocates nothing.
    const bool anyFits =
        std::any_of(standards.begin(), standards.end(),
                    [planSize](const StandardInfo& info) { return dataFitPlan(info, planSize); });
    const std::vector<double> plan =
        anyFits ? frequencyPlan(characterization.segments) : std::vector<double>{};

    ConnectorCollection* library = connectorsLibrary();
    std::vector<std::unique_ptr<StandardView>> views;
    for (const StandardInfo& info : standards) {
        const auto& ports = info.standard.ports;
        // These checks make the front, back and begin + 4 accesses below valid. Without a library
        // every standard is skipped.
        if (ports.empty() || info.standard.data.empty() || !dataFitPlan(info, planSize) || !library)
            continue;
        std::unique_ptr<IStandard> standard;
        switch (info.type) {
        case StandardType::Open:
        case StandardType::Short:
        case StandardType::Load:
            if (auto connector = connectorOf(library, characterization, ports.front()))
                standard = std::make_unique<OnePortDataBasedStandard>(std::move(connector), plan,
                                                                      info.standard.data.front());
            break;
        case StandardType::Thru: {
            auto first = connectorOf(library, characterization, ports.front());
            auto last = connectorOf(library, characterization, ports.back());
            if (first && last) {
                std::vector<std::vector<std::complex<double>>> data(info.standard.data.begin(),
                                                                    info.standard.data.begin() + 4);
                standard =
                    std::make_unique<TwoPortDataBasedStandard>(std::move(first), std::move(last), plan, data);
            }
            break;
        }
        default:
            break;
        }
        // An unhandled type or an unknown connector leaves out this standard only; the rest of the
        // kit is still built.
        if (!standard)
            continue;
        views.push_back(std::make_unique<StandardView>(
            QString(), info.type, StandardViewEnums::DefinitionType::DataBased, std::move(standard), library,
            meta()->calibrationStandardNameValidator()));
    }
    // Runs even when no view was made, so the kit never keeps standards of an earlier call. The
    // explicit this is needed because the parameter hides the method of the same name.
    this->standards()->replaceAll(std::move(views));
}

} // namespace dud::core

#include <dud/core/acm/moc_acmcalibrationkit.cpp>
