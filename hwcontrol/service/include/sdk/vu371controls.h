// The service controls of the VU371 that its device hands out by key: power, synthesis, file memory
// (sdk/filememorycontrol.h), factory system terms (sdk/filememorysystemtermscontrol.h), potentiometers and
// the receiver and CVA power calibrations. Apart from the file memory and the terms, their operations come with the service-control and calibration
// subsystems; until then each of them only holds what it was made with, reports itself unavailable and
// refuses its work (general error 5).
#pragma once

#include <sdk/errorterms.h>
#include <sdk/filememorycontrol.h>
#include <sdk/filememorysystemtermscontrol.h>
#include <sdk/servicecontrols.h>
#include <sdk/vnafilememory.h>

#include <asio/any_io_executor.hpp>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace sdk {

class IVnaIO;
class VU371ReflectPowerModule;
class FactoryCorrectionControlImpl;
struct StopMeasureHandle;
struct VU371ReferenceSettings;

namespace service {

inline constexpr Key kVU371PowerControlKey = 0x2f10ddd457c35149ULL;
inline constexpr Key kCvaPowerCalibrationKey = 0x41a4a601b7307494ULL;
inline constexpr Key kVU371SynthesisControlKey = 0x53c0e0ba0de251e0ULL;
inline constexpr Key kPotentiometersControlKey = 0x88798a0ea0bfe22bULL;
inline constexpr Key kReceiverCalibrationKey = 0x94a0057f903adbecULL;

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

class VU371PowerControlImpl : public PendingControl
{
public:
    VU371PowerControlImpl(asio::any_io_executor executor, StopMeasureHandle* context,
                          VU371ReflectPowerModule* module)
        : PendingControl(std::move(executor)), m_context(context), m_module(module)
    {}
    std::error_code setUnionDac(std::uint32_t value);
    VU371ReflectPowerModule* powerModule() const { return m_module; }

private:
    StopMeasureHandle* m_context;
    VU371ReflectPowerModule* m_module;
};

class VU371SynthesisControlImpl : public PendingControl
{
public:
    VU371SynthesisControlImpl(asio::any_io_executor executor, StopMeasureHandle* context,
                              VU371ReferenceSettings* reference)
        : PendingControl(std::move(executor)), m_context(context), m_reference(reference)
    {}
    VU371ReferenceSettings* referenceSettings() const { return m_reference; }

private:
    StopMeasureHandle* m_context;
    VU371ReferenceSettings* m_reference;
};

struct PotentiometerDescriptor
{
    int index = 0;
    std::string name;
    int minimum = 0;
    int maximum = 0;
};

class PotentiometersControlImpl : public PendingControl
{
public:
    PotentiometersControlImpl(asio::any_io_executor executor, IVnaIO* io,
                              std::vector<PotentiometerDescriptor> list)
        : PendingControl(std::move(executor)), m_io(io), m_list(std::move(list))
    {}
    void setIo(IVnaIO* io) { m_io = io; }
    IVnaIO* io() const { return m_io; }
    const std::vector<PotentiometerDescriptor>& potentiometers() const { return m_list; }

private:
    IVnaIO* m_io;
    std::vector<PotentiometerDescriptor> m_list;
};

namespace calibrations {

// The device side of a calibration controller.
class ICalibrationDeviceAdaptor
{
public:
    virtual ~ICalibrationDeviceAdaptor() = default;
};

class CalibrationController : public PendingControl,
                              public std::enable_shared_from_this<CalibrationController>
{
public:
    CalibrationController(std::vector<int> ports, asio::any_io_executor executor,
                          std::unique_ptr<ICalibrationDeviceAdaptor> adaptor)
        : PendingControl(std::move(executor)), m_ports(std::move(ports)), m_adaptor(std::move(adaptor))
    {}
    // Starts a calibration of a unit: refused until the calibrations are built.
    std::error_code calibrate(int unit);
    const std::vector<int>& ports() const { return m_ports; }
    ICalibrationDeviceAdaptor* adaptor() const { return m_adaptor.get(); }

private:
    std::vector<int> m_ports;
    std::unique_ptr<ICalibrationDeviceAdaptor> m_adaptor;
};

class ReceiverCalibrationController : public CalibrationController
{
    using CalibrationController::CalibrationController;
};

class CVAPowerCalibrationController : public CalibrationController
{
    using CalibrationController::CalibrationController;
};

} // namespace calibrations
} // namespace service
} // namespace sdk
