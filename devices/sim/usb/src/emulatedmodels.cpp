#include <dud/devices/simusb/emulatedmodels.h>

#include <dud/devices/simusb/adclinearizationimage.h>
#include <dud/devices/simusb/factorypowerimage.h>
#include <dud/devices/simusb/simanalyzer.h>
#include <dud/devices/simusb/simfamilyanalyzer.h>
#include <dud/devices/simusb/simfyanalyzer.h>
#include <dud/devices/simusb/simlegacyanalyzer.h>
#include <dud/devices/simusb/simqa2857.h>
#include <dud/devices/simusb/simvi4817.h>
#include <dud/devices/simusb/simvu371files.h>

#include <sdk/devicespec.h>
#include <sdk/devicespecregistry.h>
#include <sdk/devicetraits.h>
#include <sdk/model.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace dud::devices::simusb {

namespace {

// The board temperature the emulated reflectometers report: a room-temperature bench.
constexpr float kBoardTemperature = 25.0f;

struct EmulatedModel
{
    const char* model;
    EmulatedFamily family;
};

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
    {"lof3804", EmulatedFamily::Ze3146},   {"lof3806", EmulatedFamily::Ze3146},
    {"lof3808", EmulatedFamily::Ze3146},   {"lof3810", EmulatedFamily::Ze3146},
    {"lof3812", EmulatedFamily::Ze3146},   {"lof3814", EmulatedFamily::Ze3146},
    {"lof3816", EmulatedFamily::Ze3146},
    {"zek29", EmulatedFamily::Reflectometer}, {"zek625", EmulatedFamily::Reflectometer},
    {"zek703", EmulatedFamily::Reflectometer}, {"zuvi486d", EmulatedFamily::Reflectometer},
    {"zuvi2", EmulatedFamily::Reflectometer}, {"zuvi73", EmulatedFamily::Reflectometer},
    {"zuvi371", EmulatedFamily::Vu371},
    {"vi4817", EmulatedFamily::Vi4817},    {"qa2857", EmulatedFamily::Qa2857},
    {"tav8623", EmulatedFamily::FyType},   {"gok3168", EmulatedFamily::FyType},
    {"kesh7364", EmulatedFamily::FyType},  {"kesh4817", EmulatedFamily::FyType},
    {"kesh3168", EmulatedFamily::FyType},  {"kesh8725", EmulatedFamily::FyType},
    {"olp7364", EmulatedFamily::FyType},   {"jom7364", EmulatedFamily::FyType},
    {"jom4817", EmulatedFamily::FyType},
};

void putLe16(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

// A VCO table of a memory area: the header (version 1, start and stop in MHz, the count) and the codes in
// tenths, each followed by its CRC-32.
void writeVcoTable(SimMemoryImage& area, std::uint16_t startMHz, std::uint16_t stopMHz, std::uint16_t count)
{
    std::vector<std::uint8_t> header;
    putLe16(header, 1);
    putLe16(header, startMHz);
    putLe16(header, stopMHz);
    putLe16(header, count);
    area.writeCrcBlock(0, header);
    // The capacitor code falls from 183.0 at the lower end to 5.0 at the upper end.
    std::vector<std::uint8_t> codes;
    for (std::uint16_t i = 0; i < count; ++i)
        putLe16(codes, 1830u - (1780u * i) / (count - 1u));
    area.writeCrcBlock(12, codes);
}

// The level steps of a shipped power calibration: 1 dB apart from the model's highest power down to its lowest
// (at most the 90 steps the level code of version 9 holds), so that every settable power lies within a step.
int shippedLevelSteps(const sdk::DeviceSpec& spec)
{
    const long span = std::lround(spec.maxPower - spec.minPower);
    return static_cast<int>(std::clamp(span + 1, 1L, 90L));
}

// The Ravuvi image: the power calibration with its terms (level steps over the model's whole power range),
// the VCO tables of the LO and the sources (areas 0, 1 and, with four ports, 3) and the LO power table (area 0
// at 2048: version 1, count, items of MHz and code). The ADC linearization is the instrument's own from the
// start.
void shipRavuviImage(SimAnalyzer& analyzer, FactoryMemory memory)
{
    const sdk::DeviceSpec& spec = analyzer.spec();
    FactoryPowerImage image =
        shippedPowerImage(spec, static_cast<int>(spec.portCount), shippedLevelSteps(spec), spec.maxPower);
    if (memory == FactoryMemory::Damaged)
        image.damaged.insert(64); // the power section's header
    image.writeTo(analyzer.memory(), analyzer.area(2));
    for (const int area : {0, 1, 3}) {
        if (area == 3 && spec.portCount < 4)
            continue;
        writeVcoTable(analyzer.area(area), 2400, 4810, 242);
    }
    std::vector<std::uint8_t> header;
    putLe16(header, 1);
    putLe16(header, 90);
    analyzer.area(0).writeCrcBlock(2048, header);
    std::vector<std::uint8_t> items;
    for (std::uint32_t i = 1; i <= 90; ++i) {
        putLe16(items, 100 * i);
        putLe16(items, 20000);
    }
    analyzer.area(0).writeCrcBlock(2056, items);
}

// The Pelvar and ZE3146 image: the power calibration with its terms over the model's power range as far as
// the steps its records carry reach (ZE3146: 56 steps; the Pelvar models, whose DAC codes end at 4095 and
// whose P5471 records carry only the low byte of the level code, with the tables of algorithm version 19 and
// their DAC reference 1024: 64 steps), on the
// ZE3146 models a neutral IF-switch section below the memory's end and, on the models with ADC
// linearization, neutral linearization tables (they calibrate their VCOs at bind).
void shipLegacyImage(SimLegacyAnalyzer& analyzer, FactoryMemory memory)
{
    const sdk::DeviceSpec& spec = analyzer.spec();
    const auto ports = static_cast<int>(spec.portCount);
    const bool ze3146 = analyzer.kind() == SimLegacyAnalyzer::Kind::Ze3146;
    const int steps = std::min(shippedLevelSteps(spec), ze3146 ? 56 : 64);
    FactoryPowerImage image = ze3146 ? shippedPowerImage(spec, ports, steps, spec.maxPower)
                                     : shippedPowerImage(spec, ports, steps, spec.maxPower, 19, 1024);
    if (ze3146)
        image.ifSwitch = FactoryPowerImage::IfSwitch{};
    if (memory == FactoryMemory::Damaged)
        image.damaged.insert(64);
    SimMemoryImage area2(0x10000); // no voltage block
    image.writeTo(analyzer.memory(), area2);
    if (sdk::DeviceTraits(spec).adcLinearizer && spec.memoryTop >= 2048 + 1024 * 2 * spec.portCount)
        writeAdcLinearization(analyzer.memory(), spec.memoryTop, neutralAdcLinearization(ports));
}

// One byte changed inside a CRC-protected block.
void damageByte(SimMemoryImage& memory, std::uint32_t address)
{
    std::uint8_t byte[1] = {};
    memory.read(address, byte);
    byte[0] ^= 0x5A;
    memory.write(address, byte);
}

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

std::shared_ptr<SimUsbFunction> createEmulatedLoader(std::string_view model, std::uint32_t serial)
{
    if (emulatedFamily(model) != EmulatedFamily::Ravuvi)
        throw std::invalid_argument("the simulated bus emulates no loader of " + std::string(model));
    const std::string name(model);
    auto loader = SimAnalyzer::create(name.c_str(), serial, SimAnalyzer::Personality::Loader);
    shipRavuviImage(*loader, FactoryMemory::Intact);
    return loader;
}

std::shared_ptr<SimUsbFunction> createEmulatedAnalyzer(std::string_view model, std::uint32_t serial, int revision,
                                                       FactoryMemory memory)
{
    const auto family = emulatedFamily(model);
    if (!family)
        throw std::invalid_argument("the simulated bus cannot emulate " + std::string(model));
    const std::string name(model);
    const bool damaged = memory == FactoryMemory::Damaged;
    switch (*family) {
    case EmulatedFamily::Ravuvi: {
        auto analyzer = SimAnalyzer::create(name.c_str(), serial, SimAnalyzer::Personality::Running, revision);
        shipRavuviImage(*analyzer, memory);
        return analyzer;
    }
    case EmulatedFamily::Pelvar:
    case EmulatedFamily::Ze3146: {
        auto analyzer = SimLegacyAnalyzer::create(name.c_str(), serial, revision);
        shipLegacyImage(*analyzer, memory);
        return analyzer;
    }
    case EmulatedFamily::Reflectometer: {
        // The factory one-port table begins behind its 82-byte header at 53 (zek29), 61 (zek625), 0x103D
        // (zek703, zuvi486d) or 0x1035 (zuvi2, zuvi73).
        auto analyzer = SimFamilyAnalyzer::create(name.c_str(), serial, revision);
        // A running instrument reports the temperature of its board in its reply stream.
        analyzer->setTemperature(kBoardTemperature);
        if (damaged) {
            const ReflectFactoryImage::Layout layout = analyzer->defaultFactoryImage()->layout;
            const std::uint32_t table = layout == ReflectFactoryImage::Layout::H703  ? 0x103D
                                        : layout == ReflectFactoryImage::Layout::Wd73 ? 0x1035
                                        : name == "zek625"                            ? 61
                                                                                      : 53;
            damageByte(analyzer->memory(), table + 97);
        }
        return analyzer;
    }
    case EmulatedFamily::Vu371: {
        // The factory corrections are files of its file memory, the terms of its own error box; a damaged one
        // has a broken terms file.
        auto analyzer = SimFamilyAnalyzer::create(name.c_str(), serial, revision);
        const sdk::DeviceSpec& spec = analyzer->spec();
        for (auto& [file, data] : vu371FactoryFiles(analyzer->bench(), spec.minFrequency, spec.maxFrequency, 601)) {
            if (damaged && file == "terms_port_1.bin")
                data.at(0) ^= 0x5A;
            analyzer->fileTarget().putFile(file, std::move(data));
        }
        return analyzer;
    }
    case EmulatedFamily::Vi4817: {
        // The factory corrections are files of its file memory, the terms of its own error boxes a point every
        // 1 MHz; a damaged one has a broken terms file.
        auto analyzer = SimVi4817::create(serial);
        const sdk::DeviceSpec& spec = analyzer->spec();
        const auto points = static_cast<std::int32_t>(std::lround((spec.maxFrequency - spec.minFrequency) / 1e6)) + 1;
        for (auto& [file, data] : vi4817FactoryFiles(spec.minFrequency, spec.maxFrequency, points)) {
            if (damaged && file == "terms_port_1.bin")
                data.at(0) ^= 0x5A;
            analyzer->fileTarget().putFile(file, std::move(data));
        }
        return analyzer;
    }
    case EmulatedFamily::Qa2857: {
        if (revision == 0) {
            const sdk::DeviceSpec* latest = sdk::deviceSpecRegistry().findLatestByModel(sdk::Model("qa2857"));
            revision = latest ? latest->hardwareRevision : 0;
        }
        auto analyzer = SimQa2857::create(revision, serial);
        // The term records from 0x1035 + 82.
        if (damaged)
            damageByte(analyzer->memory(), 0x1035 + 100);
        return analyzer;
    }
    case EmulatedFamily::FyType: {
        auto analyzer = SimFyAnalyzer::create(name.c_str(), serial, revision);
        // The factory table behind the 305- or 321-byte header.
        if (damaged)
            damageByte(analyzer->memory(), 400);
        return analyzer;
    }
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
