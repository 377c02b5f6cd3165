// Every analyzer model has a device object in the SDK now. Tests of what the layers above do with an analyzer
// whose family the SDK cannot drive take one FY-type model's device object out of the device factory for
// their duration and put it back afterwards.
#pragma once

#include <sdk/devicespec.h>
#include <sdk/model.h>
#include <sdk/vnadevicefactory.h>
#include <sdk/vnausbdevicefy.h>

#include <memory>

namespace dud::test {

class WithoutFyDeviceObject
{
public:
    explicit WithoutFyDeviceObject(const char* model) : m_model(model)
    {
        sdk::vnaDeviceFactory().registerCreator(m_model, {});
    }
    ~WithoutFyDeviceObject()
    {
        if (m_model == sdk::Model("jom7364") || m_model == sdk::Model("jom4817"))
            sdk::vnaDeviceFactory().registerCreator(
                m_model, [](const sdk::DeviceSpec* spec, asio::any_io_executor executor) -> std::unique_ptr<sdk::IVnaDevice> {
                    return std::make_unique<sdk::VnaUsbDeviceVedEvar>(spec, std::move(executor));
                });
        else
            sdk::vnaDeviceFactory().registerCreator(
                m_model, [](const sdk::DeviceSpec* spec, asio::any_io_executor executor) -> std::unique_ptr<sdk::IVnaDevice> {
                    return std::make_unique<sdk::VnaUsbDeviceFy>(spec, std::move(executor));
                });
    }
    WithoutFyDeviceObject(const WithoutFyDeviceObject&) = delete;
    WithoutFyDeviceObject& operator=(const WithoutFyDeviceObject&) = delete;

private:
    sdk::Model m_model;
};

} // namespace dud::test
