// The calibration kit of an automatic calibration: data-based standards built from what a module
// reports of its standards and of its characterization (frequency plan and port connectors).
#pragma once

#include <dud/core/calkits/calibrationkit.h>
#include <dud/core/calkits/connectors.h>
#include <dud/devices/acmdevice.h>
#include <dud/not_null.h>

#include <cstdint>
#include <vector>

namespace dud::core {

class AcmCalibrationKit : public CalibrationKit
{
    Q_OBJECT

public:
    // One standard as the module reports it; its kind follows the port state it was asked for.
    struct StandardInfo
    {
        StandardViewEnums::StandardType type = StandardViewEnums::StandardType::Open;
        devices::acm::Standard standard;
    };

    explicit AcmCalibrationKit(not_null<ConnectorCollection*> connectors, QObject* parent = nullptr);
    ~AcmCalibrationKit() override;

    // Replaces every standard of the kit, in one model reset, by the standards that can be built:
    // a standard without ports or data, of another kind than Open, Short, Load or Thru, on a port
    // without a connector the library knows, or whose data do not hold one value per frequency of
    // the plan (a thru: four such lists) is left out.
    void setStandards(std::vector<StandardInfo> standards,
                      devices::acm::CharacterizationData characterization);

    // The frequencies of the segments in order, neither sorted nor de-duplicated.
    static std::vector<double> frequencyPlan(const std::vector<devices::acm::Segment>& segments);
    // The number of frequencies of the plan, without building it.
    static std::uint64_t frequencyPlanSize(const std::vector<devices::acm::Segment>& segments);
    // Whether the standard's data fit a plan of that many frequencies.
    static bool dataFitPlan(const StandardInfo& info, std::uint64_t planSize);
};

} // namespace dud::core
