// The handler object that the registry holds for one command header.
#pragma once

#include <dud/automation/scpi_context.h>

#include <QFuture>

#include <memory>

namespace dud::automation {

class IScpiClient;

namespace details {

class ScpiHandlerBase
{
public:
    virtual ~ScpiHandlerBase() = default;
    // A new heap copy of the whole handler.
    virtual std::unique_ptr<ScpiHandlerBase> clone() const = 0;
    // Reads the numbers of the matched header into the suffix fields.
    virtual void parseSuffixes(_scpi_t* context) = 0;
    // Reads the command's parameters into the parameter fields.
    virtual void parseParameters(_scpi_t* context) = 0;
    // Sets every suffix and parameter field back to its empty value.
    virtual void reset() = 0;
    // Runs the command; the future completes when its work is done. Every suffix and parameter
    // field is empty again when it returns, so the object can serve the header's next run.
    virtual QFuture<void> invoke() = 0;
    virtual void setClient(IScpiClient* client) = 0;
};

} // namespace details
} // namespace dud::automation
