// The device objects and serial readers of the reflectometer, VU371, ZE3146, Vi4817, Pelvar and FY-type families,
// registered with the device factory at library load.
#include <sdk/devicespec.h>
#include <sdk/fy/fyserialreader.h>
#include <sdk/qa2857device.h>
#include <sdk/qadevicebinder.h>
#include <sdk/vi4817device.h>
#include <sdk/vnadevicefactory.h>
#include <sdk/vnausbdevicepelvar.h>
#include <sdk/vnausbdevicereflectometer.h>
#include <sdk/vnausbdeviceze3146.h>
#include <sdk/vnausbdevicefy.h>
#include <sdk/vu371device.h>

namespace sdk {

namespace {

template <typename Device> VnaDeviceFactory::DeviceCreator creatorOf()
{
    return [](const DeviceSpec* spec, asio::any_io_executor executor) -> std::unique_ptr<IVnaDevice> {
        return std::make_unique<Device>(spec, std::move(executor));
    };
}

[[maybe_unused]] const bool kFamiliesRegistered = [] {
    VnaDeviceFactory& factory = vnaDeviceFactory();
    for (const char* model : {"zuvi2", "zuvi73", "zek29", "zek703", "zuvi486d", "zek625"}) {
        factory.registerCreator(Model(model), creatorOf<VnaUsbDeviceReflectometer>());
        factory.registerSerialReader(Model(model), [](IVnaIO* io, const DeviceSpec* spec) {
            return std::make_unique<ReflectometerSerialReader>(std::make_unique<VnaBinaryMemory>(io),
                                                               spec->model);
        });
    }
    // Its serial reader is the identity reader of the factory.
    factory.registerCreator(Model("zuvi371"), creatorOf<VU371VnaUsbDevice>());
    // Its serial reader is the identity reader of the factory, like that of "zuvi371".
    factory.registerCreator(Model("vi4817"), creatorOf<Vi4817VnaUsbDevice>());
    factory.registerCreator(Model("qa2857"), creatorOf<VnaUsbDeviceQa2857>());
    factory.registerSerialReader(Model("qa2857"), [](IVnaIO* io, const DeviceSpec* spec) {
        return std::make_unique<QaSerialReader>(std::make_unique<VnaBinaryMemory>(io), spec->model);
    });
    for (Model model : ze3146::familyModels())
        factory.registerCreator(model, creatorOf<VnaUsbDeviceZe3146>());
    for (const char* model :
         {"hb9382", "tyc5471", "tyc8725", "tyc9253", "nolt5471", "nolt8725", "nolt9253", "tyc7293", "hb7293"})
        factory.registerCreator(Model(model), creatorOf<VnaUsbDevicePelvar>());
    // The FY family's models, by code like every list here (the model constants of other files may not
    // be built yet while the library's globals are), all with the FY serial reader.
    const auto fySerialReader = [](IVnaIO* io, const DeviceSpec*) { return std::make_unique<FySerialReader>(io); };
    for (const char* model : {"tav8623", "gok3168", "kesh7364", "kesh4817", "kesh3168", "kesh8725", "olp7364"}) {
        factory.registerCreator(Model(model), creatorOf<VnaUsbDeviceFy>());
        factory.registerSerialReader(Model(model), fySerialReader);
    }
    for (const char* model : {"jom7364", "jom4817"}) {
        factory.registerCreator(Model(model), creatorOf<VnaUsbDeviceVedEvar>());
        factory.registerSerialReader(Model(model), fySerialReader);
    }
    return true;
}();

} // namespace

} // namespace sdk
