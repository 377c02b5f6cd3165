// The analyzer models the simulated bus emulates: one emulated instrument per family, written from the
// family's wire tables (Ravuvi, Pelvar, ZE3146, the reflectometers, VU371, Vi4817, QA2857 and the FY-type
// analyzers). A bench may plug only these.
#pragma once

#include <dud/devices/sim/signalmodel.h>
#include <dud/devices/simusb/simusbfunction.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dud::devices::simusb {

enum class EmulatedFamily
{
    Ravuvi,        // hb6382, hb3725, hb9146 and the others of S2 and S4 records
    Pelvar,        // hb9382, hb7293, tyc…, nolt…
    Ze3146,        // lof3146_4 … lof3146_16 and the UX models lof3804 … lof3816
    Reflectometer, // zek29, zek625, zek703, zuvi486d, zuvi2, zuvi73
    Vu371,         // zuvi371
    Vi4817,
    Qa2857,
    FyType // tav8623 and the GOK-record models
};

// The family of an emulated model; none for a model the bus cannot emulate.
std::optional<EmulatedFamily> emulatedFamily(std::string_view model);
const std::vector<std::string>& emulatedAnalyzerModels();
bool isEmulatedAnalyzerModel(std::string_view model);
// The list for messages: "hb6382, hb3725, …".
std::string emulatedAnalyzerModelList();

// The factory data in an emulated analyzer's memory: as it left the factory, or with one byte of its
// calibration changed so that the block's check fails.
enum class FactoryMemory
{
    Intact,
    Damaged
};

// The emulated instrument of the model's family, running (after its firmware), of the model's latest
// hardware revision unless one is given, with its factory image in its memory: calibration data, VCO tables,
// ADC linearization and power tables as the family keeps them, with neutral error terms. Throws
// std::invalid_argument for a model the bus cannot emulate.
std::shared_ptr<SimUsbFunction> createEmulatedAnalyzer(std::string_view model, std::uint32_t serial,
                                                       int revision = 0,
                                                       FactoryMemory memory = FactoryMemory::Intact);
// The same Ravuvi instrument as it comes out of its box: its loader, with the factory image in its memory,
// which takes the firmware the SDK uploads and then leaves the bus to come back running. Throws
// std::invalid_argument for a model of another family (the bus emulates the Ravuvi loader only).
std::shared_ptr<SimUsbFunction> createEmulatedLoader(std::string_view model, std::uint32_t serial);
// Any thread. Hands an instrument made by createEmulatedAnalyzer or createEmulatedLoader the bench it measures.
void setEmulatedBench(SimUsbFunction& analyzer, std::shared_ptr<const sim::SignalModel> model);

} // namespace dud::devices::simusb
