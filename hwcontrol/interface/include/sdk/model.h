// The device model identifier: the 64-bit FNV-1a hash of a model's code text.
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

namespace sdk {

class Model
{
public:
    Model() = default;
    Model(const char* code);
    Model(const Model&) = default;
    Model(Model&&) = default;
    Model& operator=(const Model&) = default;
    Model& operator=(Model&&) = default;

    bool isValid() const { return m_value != 0; }
    std::uint64_t value() const { return m_value; }

    // The code text registered for this value; empty when none was registered.
    operator std::string() const;

    friend bool operator==(const Model& a, const Model& b) { return a.m_value == b.m_value; }
    friend std::strong_ordering operator<=>(const Model& a, const Model& b)
    {
        return a.m_value <=> b.m_value;
    }

    // FNV-1a over the bytes of the text, as the model value.
    static constexpr std::uint64_t hash(std::string_view text)
    {
        std::uint64_t h = 0xcbf29ce484222325ULL;
        for (const char c : text) {
            h ^= static_cast<unsigned char>(c);
            h *= 0x100000001b3ULL;
        }
        return h;
    }

private:
    std::uint64_t m_value = 0;
};

} // namespace sdk

template <> struct std::hash<sdk::Model>
{
    std::size_t operator()(const sdk::Model& model) const noexcept
    {
        return std::hash<std::uint64_t>{}(model.value());
    }
};
