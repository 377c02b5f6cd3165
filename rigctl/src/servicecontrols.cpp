/*
 * Fills a ControlRegistry with the factories that turn an SDK analyzer into the service controls
 * of this library. Each entry ties a key of the device layer to an SDK interface, the SDK key it
 * is fetched by, and the wrapper class put around it. Registration only stores the factories; a
 * wrapper is made later, when a caller looks up the entry and calls create with a std::any holding
 * an sdk::IVna pointer. The analyzer's model plays no part in what is registered.
 */
#include <dud/rigctl/servicecontrols.h>

#include <dud/rigctl/sdkcalibrationcontrolhandle.h>
#include <dud/rigctl/sdkfactorycorrectioncontrol.h>
#include <dud/rigctl/sdkfilememorycontrol.h>
#include <dud/rigctl/sdkfyfactorypowercalibrationcontrol.h>
#include <dud/rigctl/sdkfyifswcalibrationcontrol.h>
#include <dud/rigctl/sdkfysynthesiscontrol.h>
#include <dud/rigctl/sdkloleakagecontrol.h>
#include <dud/rigctl/sdkmemoryoperationscontrol.h>
#include <dud/rigctl/sdkmemoryusbid.h>
#include <dud/rigctl/sdkolppowercontrol.h>
#include <dud/rigctl/sdkolpsynthesiscontrol.h>
#include <dud/rigctl/sdkpotentiometerscontrol.h>
#include <dud/rigctl/sdkserialnumbercontrol.h>
#include <dud/rigctl/sdksystemtermscontrol.h>
#include <dud/rigctl/sdktemperaturecontrol.h>
#include <dud/rigctl/sdkvi4817powercontrol.h>
#include <dud/rigctl/sdkvi4817synthesiscontrol.h>
#include <dud/rigctl/sdkvu371powercontrol.h>
#include <dud/rigctl/sdkvu371synthesiscontrol.h>

#include <sdk/ivna.h>
#include <sdk/ivnadevice.h>
#include <sdk/vu371controls.h>

namespace dud::devices::service::servicecontrols {

namespace {

// SdkIface is the SDK's interface, Wrapper the class built around it, and Public the type under
// which callers receive it. Callers unpack the result with std::any_cast, which matches types
// exactly: for temperature, for example, Public is SdkTemperatureControl itself. Changing Public
// in an entry therefore breaks its callers at run time, not at compile time.
template <class SdkIface, class Public, class Wrapper>
void addControlEntry(ControlRegistry* registry, std::uint64_t deviceKey, sdk::Key sdkKey)
{
    // The sdk::IVna argument fixes the source type; create has to be given a std::any made from an
    // sdk::IVna pointer, not from a derived class pointer.
    registry->addEntry(ControlRegistry::ControlEntry<sdk::IVna>{
        deviceKey, makeCreateFunction<sdk::IVna, SdkIface, Public, Wrapper>(sdkKey)});
}

} // namespace

// The registry must not be null. It is filled without any analyzer present, so this can run before
// the first device is created.
void registrate(ControlRegistry* registry)
{
    namespace s = sdk::service;
    using Calibration = s::calibrations::ICalibrationController;
    // This entry and the next four publish an abstract interface, so their callers need not know
    // the wrapper class.
    addControlEntry<s::IFileMemoryControl, IFileMemoryControl, SdkFileMemoryControl>(
        registry, keys::fileMemory, s::kFileMemoryControlKey);
    addControlEntry<s::IPotentiometersControl, IPotentiometersControl, SdkPotentiometersControl>(
        registry, keys::potentiometers, s::kPotentiometersControlKey);
    addControlEntry<s::IMemoryUsbIdControl, IUsbIdControl, SdkMemoryUsbId>(registry, keys::usbId,
                                                                           s::kMemoryUsbIdControlKey);
    addControlEntry<s::IMemorySerialNumberControl, ISerialNumberControl, SdkSerialNumberControl>(
        registry, keys::serialNumber, s::kMemorySerialNumberControlKey);
    addControlEntry<s::IMemoryOperationsControl, IMemoryOperationsControl, SdkMemoryOperationsControl>(
        registry, keys::memoryOperations, s::kMemoryOperationsControlKey);
    // Here Public and Wrapper are the same class: callers get the concrete wrapper. Most of the
    // model-specific entries below do likewise.
    addControlEntry<s::IOlpSynthesisControl, SdkOlpSynthesisControl, SdkOlpSynthesisControl>(
        registry, keys::olpSynthesis, s::kOlpSynthesisControlKey);
    addControlEntry<s::IOlpPowerControl, SdkOlpPowerControl, SdkOlpPowerControl>(registry, keys::olpPower,
                                                                                 s::kOlpPowerControlKey);
    addControlEntry<s::IVi4817SynthesisControl, SdkVi4817SynthesisControl, SdkVi4817SynthesisControl>(
        registry, keys::vi4817Synthesis, s::kVi4817SynthesisControlKey);
    addControlEntry<s::IVi4817PowerModuleControl, SdkVi4817PowerControl, SdkVi4817PowerControl>(
        registry, keys::vi4817Power, s::kVi4817PowerModuleControlKey);
    addControlEntry<s::ILoLeakageControl, SdkLoLeakageControl, SdkLoLeakageControl>(registry, keys::loLeakage,
                                                                                    s::kLoLeakageControlKey);
    // The SDK spells this interface IWD371 but its key kVU371; the two belong together, as in the
    // synthesis entry that follows.
    addControlEntry<s::IWD371PowerControl, SdkVu371PowerControl, SdkVu371PowerControl>(
        registry, keys::vu371Power, s::kVU371PowerControlKey);
    addControlEntry<s::IWD371SynthesisControl, SdkVu371SynthesisControl, SdkVu371SynthesisControl>(
        registry, keys::vu371Synthesis, s::kVU371SynthesisControlKey);
    addControlEntry<s::IFySynthesisControl, SdkFySynthesisControl, SdkFySynthesisControl>(
        registry, keys::fySynthesis, s::kFySynthesisControlKey);
    // Published through an interface again, unlike its neighbours.
    addControlEntry<s::ISystemTermsControl, ISystemTermsControl, SdkSystemTermsControl>(
        registry, keys::systemTerms, s::kSystemTermsControlKey);
    addControlEntry<s::IFyIfswCalibrationControl, SdkFyIfswCalibrationControl, SdkFyIfswCalibrationControl>(
        registry, keys::fyIfswCalibration, s::kFyIfswCalibrationControlKey);
    addControlEntry<s::IFyFactoryPowerCalibrationControl, SdkFyFactoryPowerCalibrationControl,
                    SdkFyFactoryPowerCalibrationControl>(registry, keys::fyFactoryPowerCalibration,
                                                         s::kFyFactoryPowerCalibrationControlKey);
    // The interface and key of this entry and the next come from sdk itself, not from
    // sdk::service.
    addControlEntry<sdk::IFactoryCorrectionControl, SdkFactoryCorrectionControl, SdkFactoryCorrectionControl>(
        registry, keys::factoryCorrection, sdk::kFactoryCorrectionControlKey);
    addControlEntry<sdk::ITemperatureControl, SdkTemperatureControl, SdkTemperatureControl>(
        registry, keys::temperature, sdk::kTemperatureControlKey);
    // The receiver and power calibrations share one SDK interface and one handle class, so only
    // the keys tell these two entries apart. Swapping the SDK keys would still compile and would
    // hand out the wrong calibration.
    addControlEntry<Calibration, SdkCalibrationControlHandle, SdkCalibrationControlHandle>(
        registry, keys::receiverCalibration, s::kReceiverCalibrationKey);
    addControlEntry<Calibration, SdkCalibrationControlHandle, SdkCalibrationControlHandle>(
        registry, keys::powerCalibration, s::kCvaPowerCalibrationKey);
}

} // namespace dud::devices::service::servicecontrols
