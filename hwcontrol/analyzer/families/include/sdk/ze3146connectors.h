// The rear-panel connector set of the ZE3146 analyzers: trigger input, trigger output, reference input and
// reference output, one each on connectors 0 to 3, with S4 request records (trigger output 0xFFFFFFF6,
// reference input 0xFFFFFFF5, trigger input 0xFFFFFFF3 with its delay in whole seconds, truncated).
#pragma once

#include <sdk/ravuviconnectors.h>

namespace sdk {

class ZE3146Connectors : public SingleFunctionConnectors<ReferenceInFunction>
{
public:
    explicit ZE3146Connectors(asio::any_io_executor executor)
        : SingleFunctionConnectors<ReferenceInFunction>(std::move(executor), kS4Connectors)
    {}
};

} // namespace sdk
