// Receiver configuration of an analyzer model: which ports have receivers of their own.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <variant>

namespace sdk {

// Every port has its own receivers.
struct CompleteReceiverConfig
{
    friend bool operator==(const CompleteReceiverConfig&, const CompleteReceiverConfig&) { return true; }
};

// Receiver identifiers by port; ports with equal identifiers share a receiver.
struct IncompleteReceiversConfig
{
    std::span<const std::uint8_t> sourceReceiverIds; // ports that can act as sources
    std::span<const std::uint8_t> testReceiverIds;   // ports that can act as receivers

    friend bool operator==(const IncompleteReceiversConfig& a, const IncompleteReceiversConfig& b)
    {
        return std::ranges::equal(a.sourceReceiverIds, b.sourceReceiverIds) &&
               std::ranges::equal(a.testReceiverIds, b.testReceiverIds);
    }
};

using ReceiverConfig = std::variant<CompleteReceiverConfig, IncompleteReceiversConfig>;

} // namespace sdk
