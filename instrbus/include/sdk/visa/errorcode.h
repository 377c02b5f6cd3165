// The failures of an instrument session, numbered as the power-sensor library relies on them.
#pragma once

namespace sdk::visa {

enum class ErrorCode : int
{
    NotConnected = 0,      // no such instrument, or it went away
    Failed = 1,            // the instrument's answer could not be used
    Locked = 2,            // the instrument's interface is held by someone else
    Timeout = 3,           // no answer within the time-out
    IoError = 4,           // the transfer failed
    NotReady = 5,          // the instrument is not ready to answer (a halted reply endpoint): clear and retry
    InvalidDescriptor = 6, // the resource text names nothing we can reach
};

const char* errorText(ErrorCode code);

} // namespace sdk::visa
