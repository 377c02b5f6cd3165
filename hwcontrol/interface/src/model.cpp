#include <sdk/model.h>

#include <mutex>
#include <unordered_map>

namespace sdk {
namespace {

// Process-wide map from model value to the first code text registered under it.
struct ModelTextRegistry
{
    std::mutex mutex;
    std::unordered_map<std::uint64_t, std::string> texts;
};

ModelTextRegistry& registry()
{
    // Never destroyed: constants of other libraries may convert during their own teardown.
    static auto* instance = new ModelTextRegistry;
    return *instance;
}

} // namespace

Model::Model(const char* code)
{
    auto& reg = registry();
    const std::lock_guard lock(reg.mutex);
    std::string text = code ? std::string(code) : std::string();
    m_value = hash(text);
    reg.texts.try_emplace(m_value, std::move(text));
}

Model::operator std::string() const
{
    auto& reg = registry();
    const std::lock_guard lock(reg.mutex);
    const auto it = reg.texts.find(m_value);
    return it == reg.texts.end() ? std::string() : it->second;
}

} // namespace sdk
