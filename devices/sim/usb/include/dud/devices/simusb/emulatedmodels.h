// The analyzer models the simulated bus emulates faithfully: the ones whose wire protocol the emulated
// instruments follow record by record. A bench may plug only these.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace dud::devices::simusb {

const std::vector<std::string>& emulatedAnalyzerModels();
bool isEmulatedAnalyzerModel(std::string_view model);
// The list for messages: "hb6382, hb3725".
std::string emulatedAnalyzerModelList();

} // namespace dud::devices::simusb
