#include <dud/devices/simusb/emulatedmodels.h>

#include <dud/devices/simusb/simanalyzer.h>
#include <dud/devices/simusb/simfamilyanalyzer.h>
#include <dud/devices/simusb/simfyanalyzer.h>
#include <dud/devices/simusb/simlegacyanalyzer.h>
#include <dud/devices/simusb/simqa2857.h>
#include <dud/devices/simusb/simvi4817.h>

#include <sdk/devicespec.h>
#include <sdk/devicespecregistry.h>
#include <sdk/model.h>

#include <algorithm>
#include <stdexcept>

namespace dud::devices::simusb {

namespace {

struct EmulatedModel
{
    const char* model;
    EmulatedFamily family;
};

// The reflectometers zek703, zuvi486d, zuvi2 and zuvi73 and the VU371 take the frequency of a point from the
// host's sweep plan, which the instrument never receives: the bus cannot emulate what they measure.
constexpr EmulatedModel kModels[] = {
    {"hb6382", EmulatedFamily::Ravuvi},    {"hb3725", EmulatedFamily::Ravuvi},
    {"hb4531", EmulatedFamily::Ravuvi},    {"hb8157", EmulatedFamily::Ravuvi},
    {"hb9146", EmulatedFamily::Ravuvi},    {"hb6814", EmulatedFamily::Ravuvi},
    {"hb2693", EmulatedFamily::Ravuvi},    {"hb9352", EmulatedFamily::Ravuvi},
    {"hb6248", EmulatedFamily::Ravuvi},    {"hb7513", EmulatedFamily::Ravuvi},
    {"hb3167", EmulatedFamily::Ravuvi},    {"hb1836", EmulatedFamily::Ravuvi},
    {"hb9382", EmulatedFamily::Pelvar},    {"hb7293", EmulatedFamily::Pelvar},
    {"tyc5471", EmulatedFamily::Pelvar},   {"tyc7293", EmulatedFamily::Pelvar},
    {"tyc8725", EmulatedFamily::Pelvar},   {"tyc9253", EmulatedFamily::Pelvar},
    {"nolt5471", EmulatedFamily::Pelvar},  {"nolt8725", EmulatedFamily::Pelvar},
    {"nolt9253", EmulatedFamily::Pelvar},  {"lof3146_4", EmulatedFamily::Ze3146},
    {"lof3146_6", EmulatedFamily::Ze3146}, {"lof3146_8", EmulatedFamily::Ze3146},
    {"lof3146_10", EmulatedFamily::Ze3146}, {"lof3146_12", EmulatedFamily::Ze3146},
    {"lof3146_14", EmulatedFamily::Ze3146}, {"lof3146_16", EmulatedFamily::Ze3146},
    {"zek29", EmulatedFamily::Reflectometer}, {"zek625", EmulatedFamily::Reflectometer},
    {"vi4817", EmulatedFamily::Vi4817},    {"qa2857", EmulatedFamily::Qa2857},
    {"tav8623", EmulatedFamily::FyType},   {"gok3168", EmulatedFamily::FyType},
    {"kesh7364", EmulatedFamily::FyType},  {"kesh4817", EmulatedFamily::FyType},
    {"kesh3168", EmulatedFamily::FyType},  {"kesh8725", EmulatedFamily::FyType},
    {"olp7364", EmulatedFamily::FyType},   {"jom7364", EmulatedFamily::FyType},
    {"jom4817", EmulatedFamily::FyType},
};

} // namespace

std::optional<EmulatedFamily> emulatedFamily(std::string_view model)
{
    const auto* found = std::ranges::find_if(kModels, [&](const EmulatedModel& m) { return m.model == model; });
    if (found == std::end(kModels))
        return std::nullopt;
    return found->family;
}

const std::vector<std::string>& emulatedAnalyzerModels()
{
    static const std::vector<std::string> models = [] {
        std::vector<std::string> all;
        for (const EmulatedModel& m : kModels)
            all.emplace_back(m.model);
        return all;
    }();
    return models;
}

bool isEmulatedAnalyzerModel(std::string_view model)
{
    return emulatedFamily(model).has_value();
}

std::string emulatedAnalyzerModelList()
{
    std::string text;
    for (const std::string& model : emulatedAnalyzerModels()) {
        if (!text.empty())
            text += ", ";
        text += model;
    }
    return text;
}

std::shared_ptr<SimUsbFunction> createEmulatedAnalyzer(std::string_view model, std::uint32_t serial, int revision)
{
    const auto family = emulatedFamily(model);
    if (!family)
        throw std::invalid_argument("the simulated bus cannot emulate " + std::string(model));
    const std::string name(model);
    switch (*family) {
    case EmulatedFamily::Ravuvi:
        return SimAnalyzer::create(name.c_str(), serial, SimAnalyzer::Personality::Running, revision);
    case EmulatedFamily::Pelvar:
    case EmulatedFamily::Ze3146:
        return SimLegacyAnalyzer::create(name.c_str(), serial, revision);
    case EmulatedFamily::Reflectometer:
        return SimFamilyAnalyzer::create(name.c_str(), serial, revision);
    case EmulatedFamily::Vi4817:
        return SimVi4817::create(serial);
    case EmulatedFamily::Qa2857: {
        if (revision == 0) {
            const sdk::DeviceSpec* latest = sdk::deviceSpecRegistry().findLatestByModel(sdk::Model("qa2857"));
            revision = latest ? latest->hardwareRevision : 0;
        }
        return SimQa2857::create(revision, serial);
    }
    case EmulatedFamily::FyType:
        return SimFyAnalyzer::create(name.c_str(), serial, revision);
    }
    throw std::invalid_argument("the simulated bus cannot emulate " + name);
}

void setEmulatedBench(SimUsbFunction& analyzer, std::shared_ptr<const sim::SignalModel> model)
{
    if (auto* ravuvi = dynamic_cast<SimAnalyzer*>(&analyzer))
        ravuvi->setSignalModel(std::move(model));
    else if (auto* legacy = dynamic_cast<SimLegacyAnalyzer*>(&analyzer))
        legacy->setSignalModel(std::move(model));
    else if (auto* vi = dynamic_cast<SimVi4817*>(&analyzer))
        vi->setSignalModel(std::move(model));
    else if (auto* qa = dynamic_cast<SimQa2857*>(&analyzer))
        qa->setSignalModel(std::move(model));
    else if (auto* fy = dynamic_cast<SimFyAnalyzer*>(&analyzer))
        fy->setSignalModel(std::move(model));
    else if (auto* reflect = dynamic_cast<SimFamilyAnalyzer*>(&analyzer); reflect && model)
        reflect->bench().setSimulation(model->settings());
}

} // namespace dud::devices::simusb
