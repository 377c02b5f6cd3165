// The library's entry point: registers one factory per service-control kind with the device layer.
#pragma once

#include <dud/devices/controlregistry.h>

#include <cstdint>

namespace dud::devices::service::servicecontrols {

// The device layer's identifiers of the control kinds, in registration order.
namespace keys {
inline constexpr std::uint64_t fileMemory = 0xe85f16739b17b339ULL;
inline constexpr std::uint64_t potentiometers = 0xc51b6fb2ae2584d2ULL;
inline constexpr std::uint64_t usbId = 0xec20f733872b6ac0ULL;
inline constexpr std::uint64_t serialNumber = 0x2e23977c2578988dULL;
inline constexpr std::uint64_t memoryOperations = 0x5664961726404671ULL;
inline constexpr std::uint64_t olpSynthesis = 0xb6c338d276ce98fbULL;
inline constexpr std::uint64_t olpPower = 0x897c141e29e7e690ULL;
inline constexpr std::uint64_t vi4817Synthesis = 0x2b979d4013cdeecdULL;
inline constexpr std::uint64_t vi4817Power = 0xdbaebee9402174aeULL;
inline constexpr std::uint64_t loLeakage = 0x39ce7f28fb8c58bdULL;
inline constexpr std::uint64_t vu371Power = 0xeaf356a0b2ef79a5ULL;
inline constexpr std::uint64_t vu371Synthesis = 0x374b2cb5ef097beeULL;
inline constexpr std::uint64_t fySynthesis = 0xa045ab34ea41df44ULL;
inline constexpr std::uint64_t systemTerms = 0x10b13a8fe293bf50ULL;
inline constexpr std::uint64_t fyIfswCalibration = 0x2ab54beb7022049eULL;
inline constexpr std::uint64_t fyFactoryPowerCalibration = 0xa95918a8462c534cULL;
inline constexpr std::uint64_t factoryCorrection = 0x1a94c41b6c234d42ULL;
inline constexpr std::uint64_t temperature = 0xeba4ba7306e6b9a2ULL;
inline constexpr std::uint64_t receiverCalibration = 0x6dd4c2f3a3d1aaabULL;
inline constexpr std::uint64_t powerCalibration = 0x0b8ee0a3ce2543abULL;
} // namespace keys

// Adds the 20 entries to the registry, one addEntry call each, in the order of `keys`.
void registrate(ControlRegistry* registry);

} // namespace dud::devices::service::servicecontrols
