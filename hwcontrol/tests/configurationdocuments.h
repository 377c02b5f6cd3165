// The power modules' configuration documents as JSON: the document a module writes, and a document as the
// BSON bytes a module reads.
#pragma once

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace sdk::testing {

// The document `module` writes; the write must succeed.
template <typename Module> nlohmann::json documentOf(const Module& module)
{
    std::ostringstream out;
    EXPECT_FALSE(module.writeConfiguration(out));
    const std::string s = out.str();
    return nlohmann::json::from_bson(std::vector<std::uint8_t>(s.begin(), s.end()));
}

// The BSON bytes of `document`, as a module's reader takes them.
inline std::string bsonOf(const nlohmann::json& document)
{
    const auto bytes = nlohmann::json::to_bson(document);
    return std::string(bytes.begin(), bytes.end());
}

} // namespace sdk::testing
