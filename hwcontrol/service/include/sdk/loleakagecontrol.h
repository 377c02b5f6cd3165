// The LO-leakage control of the Vi4817: switches the synthesis control's LO-leakage mode and, while it is
// on, clears the analyzer flag, restoring the flag saved when the mode went on.
#pragma once

#include <sdk/ivnacontrol.h>

#include <asio/any_io_executor.hpp>

#include <memory>

namespace sdk {

// The analyzer flag as a control reads and writes it (device thread).
class AnalyzerFlagHandle
{
public:
    virtual ~AnalyzerFlagHandle() = default;
    virtual bool analyzerFlag() const = 0;
    virtual void setAnalyzerFlag(bool on) = 0;
};

namespace service {

class IVi4817SynthesisControl;

inline constexpr Key kLoLeakageControlKey = 0x33f09cc532b7707aULL;

class ILoLeakageControl : public IVnaControl
{
public:
    virtual bool isEnabled() const = 0;
    virtual void setEnabled(bool enabled) = 0;
};

class Vi4817LoLeakageControlImpl final : public ILoLeakageControl,
                                         public std::enable_shared_from_this<Vi4817LoLeakageControlImpl>
{
public:
    // The synthesis control and the flag handle may be absent.
    Vi4817LoLeakageControlImpl(asio::any_io_executor executor, std::shared_ptr<IVi4817SynthesisControl> synthesis,
                               AnalyzerFlagHandle* flagHandle);

    // Whether the control received the analyzer's flag handle.
    bool isAvailable() const override { return m_flagHandle != nullptr; }
    // The synthesis control's LO-leakage mode; false without one.
    bool isEnabled() const override;
    // A change saves the flag and clears it (on) or restores the saved flag (off); the mode in force
    // changes nothing.
    void setEnabled(bool enabled) override;

private:
    asio::any_io_executor m_executor;
    std::shared_ptr<IVi4817SynthesisControl> m_synthesisControl;
    AnalyzerFlagHandle* m_flagHandle;
    bool m_savedFlag = true;
};

} // namespace service
} // namespace sdk
