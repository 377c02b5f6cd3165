// The receiver calibration's result and the device side it is applied to and saved through.
#pragma once

#include <sdk/calibrations/calibrationtypes.h>
#include <sdk/utils/progressreport.h>

#include <asio/awaitable.hpp>

namespace sdk::service::calibrations {

// Carries one port's finished correction, real factors against frequency, to the device adaptor.
// The same result feeds apply, which returns its outcome directly, and save, which is awaited and
// takes a progress sink.
struct ReceiverCalibrationResult
{
    std::uint8_t port = 0;
    corrections::FrequencyAxis frequencyTable;
    // Index i pairs with point i of frequencyTable, so both must keep the same length and order.
    std::vector<double> factors; // one per point, in plan order
    CalibrationInfo calibrationInfo;
};

class IReceiverCalibrationDeviceAdaptor
{
public:
    // Virtual because the controller destroys the concrete adaptor through a unique_ptr to this
    // interface.
    virtual ~IReceiverCalibrationDeviceAdaptor() = default;
    virtual ConfigurationPolicy configurationPolicy() const = 0;
    virtual std::optional<FrequencyPlan> defaultFrequencyPlan() const = 0;
    virtual float temperature() const = 0;
    virtual std::optional<CalibrationInfo> storedCalibrationInfo(std::uint8_t port) const = 0;
    virtual asio::awaitable<Result> prepare() = 0;
    virtual asio::awaitable<Result> release() = 0;
    virtual Result apply(const ReceiverCalibrationResult& result) = 0;
    // An awaitable holds only a reference to result, so the caller must keep it and progress alive
    // until the save finishes.
    virtual asio::awaitable<Result> save(const ReceiverCalibrationResult& result,
                                         utils::IProgressReport* progress) = 0;
    virtual asio::awaitable<Result> beforePrepare() = 0;
    virtual asio::awaitable<Result> beforeRelease() = 0;
};

} // namespace sdk::service::calibrations
