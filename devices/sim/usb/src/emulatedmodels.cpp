#include <dud/devices/simusb/emulatedmodels.h>

#include <algorithm>

namespace dud::devices::simusb {

const std::vector<std::string>& emulatedAnalyzerModels()
{
    // The Ravuvi analyzers with S2 and S4 records.
    static const std::vector<std::string> models = {"hb6382", "hb3725"};
    return models;
}

bool isEmulatedAnalyzerModel(std::string_view model)
{
    const auto& models = emulatedAnalyzerModels();
    return std::ranges::find(models, model) != models.end();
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

} // namespace dud::devices::simusb
