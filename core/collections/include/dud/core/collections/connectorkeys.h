// Section names and keys of connector files and of the key/value map of a specification.
#pragma once

namespace dud::core::tables::connectorkeys {
inline constexpr const char* data = "[ConnectorData]";
inline constexpr const char* media = "[ConnectorMedia]";
inline constexpr const char* mediaKey = "Media";
inline constexpr const char* type = "Type";
inline constexpr const char* impedance = "Impedance";
inline constexpr const char* isGenderless = "IsGenderless";
inline constexpr const char* maxFreq = "MaxFreq";
inline constexpr const char* minFreq = "MinFreq";
inline constexpr const char* width = "Width";
inline constexpr const char* height = "Height";
} // namespace dud::core::tables::connectorkeys
