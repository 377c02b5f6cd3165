// The service controls of the VU371 that its device hands out by key: power, synthesis and potentiometers
// (in their own headers), file memory, factory system terms and the receiver and CVA power calibrations.
// The operations of the last four come with the file-memory and calibration subsystems; until then each of
// them only holds what it was made with, reports itself unavailable and refuses its work (general error 5).
#pragma once

#include <sdk/errorterms.h>
#include <sdk/potentiometerscontrol.h>
#include <sdk/vu371powercontrol.h>
#include <sdk/vu371synthesiscontrol.h>
#include <sdk/servicecontrols.h>
#include <sdk/vnafilememory.h>

#include <asio/any_io_executor.hpp>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace sdk {

class IVnaIO;
class FactoryCorrectionControlImpl;

namespace service {

inline constexpr Key kCvaPowerCalibrationKey = 0x41a4a601b7307494ULL;
inline constexpr Key kReceiverCalibrationKey = 0x94a0057f903adbecULL;
inline constexpr Key kFileMemoryControlKey = 0xf667df356df31ce4ULL;

// A control that holds its executor and refuses its work until its subsystem is built.
class PendingControl : public virtual IVnaControl
{
public:
    explicit PendingControl(asio::any_io_executor executor) : m_executor(std::move(executor)) {}
    bool isAvailable() const override { return false; }
    const asio::any_io_executor& executor() const { return m_executor; }

private:
    asio::any_io_executor m_executor;
};

// Controls over the instrument's file memory; the device gives them a new one when its I/O changes.
class FileMemoryControl : public PendingControl
{
public:
    FileMemoryControl(asio::any_io_executor executor, std::unique_ptr<IVnaFileMemory> memory)
        : PendingControl(std::move(executor)), m_memory(std::move(memory))
    {}
    void setFileMemory(std::unique_ptr<IVnaFileMemory> memory) { m_memory = std::move(memory); }
    IVnaFileMemory* fileMemory() const { return m_memory.get(); }

private:
    std::unique_ptr<IVnaFileMemory> m_memory;
};

// One segment of a frequency plan.
struct FrequencySegment
{
    double start = 0.0;
    double stop = 0.0;
    int points = 0;
};

class FileMemorySystemTermsControl : public ISystemTermsControl, public PendingControl
{
public:
    using TermsCallback = std::function<void(corrections::TermsCorrection&&)>;
    FileMemorySystemTermsControl(asio::any_io_executor executor, std::unique_ptr<IVnaFileMemory> memory,
                                 std::vector<FrequencySegment> plan, TermsCallback onTerms)
        : PendingControl(std::move(executor)), m_memory(std::move(memory)), m_plan(std::move(plan)),
          m_onTerms(std::move(onTerms))
    {}
    bool isAvailable() const override { return false; }
    std::uint16_t code() const override { return 0; }
    std::error_code readTerms() override;
    void setFileMemory(std::unique_ptr<IVnaFileMemory> memory) { m_memory = std::move(memory); }
    IVnaFileMemory* fileMemory() const { return m_memory.get(); }
    const std::vector<FrequencySegment>& frequencyPlan() const { return m_plan; }

private:
    std::unique_ptr<IVnaFileMemory> m_memory;
    std::vector<FrequencySegment> m_plan;
    TermsCallback m_onTerms;
};

} // namespace service
} // namespace sdk
