// The system-terms control of the analyzers that keep their factory terms as files in their file memory
// (VU371, Vi4817): "terms_fp.bin" with the plan and one "terms_port_{}.bin" per port.
#pragma once

#include <sdk/systemterms.h>
#include <sdk/systemtermscontrol.h>
#include <sdk/vnafilememory.h>
#include <sdk/writequeue.h>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include <functional>
#include <memory>
#include <vector>

namespace sdk::service {

// How a model stores its terms: with transmission tracking per port (kind 2) or without (kind 1).
struct TermsStorageOptions
{
    bool storesTransmissionTerms = false;
};

class FileMemorySystemTermsControl final : public ISystemTermsControl,
                                           public std::enable_shared_from_this<FileMemorySystemTermsControl>
{
public:
    // Called on the device thread with a copy of the table that was stored (plan and port records), before
    // the observers hear of the end; the device hands it to its power module.
    using TermsCallback = std::function<void(corrections::io::SystemTerms)>;

    FileMemorySystemTermsControl(asio::any_io_executor executor, std::unique_ptr<IVnaFileMemory> fileMemory,
                                 TermsStorageOptions options, FrequencyPlan plan,
                                 TermsCallback onTermsWritten);

    bool isAvailable() const override;
    void addObserver(Observer* observer) override;
    void removeObserver(Observer* observer) override;
    FrequencyPlan frequencyPlan() const override { return m_plan; }
    void setTermsFormat(std::uint16_t) override {}
    void writeTermsForPort(std::uint8_t port, sys_seconds time, double stampValue,
                           corrections::ErrorTerms terms) override;
    void writeTerms(sys_seconds time, double stampValue, FrequencyPlan plan,
                    corrections::ErrorTerms terms) override;
    void writeTerms(sys_seconds time, double stampValue, corrections::ErrorTerms terms) override;
    bool supportsCustomFrequencyPlan() const override { return true; }

    // Replaces the file memory on the device executor (synchronous); a running write keeps its own.
    void setFileMemory(std::unique_ptr<IVnaFileMemory> fileMemory);

private:
    struct Write
    {
        sys_seconds time;
        double stampValue = 0;
        FrequencyPlan plan;
        corrections::ErrorTerms terms;
    };
    // Writes run one after another, each holding the control.
    void enqueue(Write write);
    asio::awaitable<void> runWrite(Write write);
    // Posts one notification, called on every observer as the list stands when it runs.
    void post(std::function<void(Observer*)> notification);
    void postError(SystemTermsError error);

    asio::any_io_executor m_executor;
    std::shared_ptr<IVnaFileMemory> m_fileMemory;
    TermsStorageOptions m_options;
    FrequencyPlan m_plan;
    TermsCallback m_onTermsWritten;
    std::vector<Observer*> m_observers;
    // The control's writes, one after another; each queued write holds the control.
    std::shared_ptr<WriteQueue> m_writes;
};

} // namespace sdk::service
