// The common commands of IEEE 488.2 on a session.
#pragma once
#include <sdk/visa/visasession.h>

#include <string>

namespace sdk::visa::IEEE {

struct IdnFields
{
    std::string manufacturer;
    std::string model;
    std::string serialNumber;
    std::string firmware;
};

// "*CLS".
std::expected<void, ErrorCode> clearStatus(VisaSession& session);
// "*IDN?", split at "," and trimmed; fewer than four fields → Failed.
std::expected<IdnFields, ErrorCode> idn(VisaSession& session);
// "*OPC?" within the time-out (seconds); the integer answered.
std::expected<int, ErrorCode> opc(VisaSession& session, double timeoutSeconds);
// "*ESR?": whether a command, execution, device-dependent or query error is flagged (bits 0x3C).
std::expected<bool, ErrorCode> hasErrors(VisaSession& session);

} // namespace sdk::visa::IEEE
