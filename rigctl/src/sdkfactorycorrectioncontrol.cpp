/*
 * Maps factory corrections between the application's enum and the SDK's 16-bit flag masks, and
 * forwards SDK change callbacks to application observers. An observer gets its own adapter, which
 * is what the SDK control sees and which remembers the control it was added to. Adapters outlive a
 * release: they are detached before the control goes and attached to the next one. Without a
 * control, queries answer empty or false and changes are dropped.
 */
#include <dud/rigctl/sdkfactorycorrectioncontrol.h>

namespace dud::devices::service {

SdkFactoryCorrectionControl::SdkObserverAdapter::SdkObserverAdapter(Observer* observer) : m_observer(observer)
{}

void SdkFactoryCorrectionControl::SdkObserverAdapter::correctionsAvailabilityChanged()
{
    m_observer->onAvailableCorrectionsChanged();
}

// A reset names no single flag, so it is passed on as a change of the enabled set as a whole.
void SdkFactoryCorrectionControl::SdkObserverAdapter::correctionsReset()
{
    m_observer->onEnabledCorrectionsChanged();
}

void SdkFactoryCorrectionControl::SdkObserverAdapter::correctionChanged(sdk::CorrectionFlag flag, bool on)
{
    // A flag with no counterpart in FactoryCorrection is dropped, since the observer could not be
    // told which one it was.
    if (const auto correction = fromSdkCorrection(flag))
        m_observer->onCorrectionEnabledChanged(*correction, on);
}

SdkFactoryCorrectionControl::SdkFactoryCorrectionControl(
    ReacquiringControl<sdk::IFactoryCorrectionControl> control)
    : m_control(std::move(control))
{}

SdkFactoryCorrectionControl::~SdkFactoryCorrectionControl()
{
    if (const auto locked = m_control.lock()) {
        for (auto& [observer, adapter] : m_observers) {
            // Only adapters added to this very control are removed; one that was never attached,
            // or belongs to an earlier control, is skipped.
            if (adapter->isAttachedTo(locked.control))
                locked->removeObserver(adapter.get());
        }
    }
}

std::vector<FactoryCorrection> SdkFactoryCorrectionControl::supported() const
{
    std::vector<FactoryCorrection> out;
    const auto locked = m_control.lock();
    if (!locked)
        return out;
    const auto mask = std::uint16_t(locked->supportedCorrections());
    // Tests the bits one by one, so the result is in ascending bit order. A mask of 0x0005 tries
    // the flags 1 and 4; bits that fromSdkCorrection does not know are left out.
    for (unsigned bit = 0; bit < 16; ++bit) {
        if (!(mask & (1u << bit)))
            continue;
        if (const auto correction = fromSdkCorrection(sdk::CorrectionFlag(std::uint16_t(1u << bit))))
            out.push_back(*correction);
    }
    return out;
}

// Takes the mask getter as a member pointer, so the three public queries share the locking and the
// bit test. With a mask of 0x0006, a correction whose SDK flag is 0x0002 gives true and one with
// 0x0001 gives false.
bool SdkFactoryCorrectionControl::maskHas(sdk::CorrectionFlag (sdk::IFactoryCorrectionControl::*mask)() const,
                                          FactoryCorrection correction) const
{
    const auto locked = m_control.lock();
    if (!locked)
        return false;
    return (std::uint16_t((locked.control->*mask)()) & std::uint16_t(toSdkCorrection(correction))) != 0;
}

bool SdkFactoryCorrectionControl::isValid(FactoryCorrection correction) const
{
    return maskHas(&sdk::IFactoryCorrectionControl::availableCorrections, correction);
}

bool SdkFactoryCorrectionControl::isEnabled(FactoryCorrection correction) const
{
    return maskHas(&sdk::IFactoryCorrectionControl::activeCorrections, correction);
}

bool SdkFactoryCorrectionControl::isModifiable(FactoryCorrection correction) const
{
    return maskHas(&sdk::IFactoryCorrectionControl::switchableCorrections, correction);
}

void SdkFactoryCorrectionControl::setEnabled(FactoryCorrection correction, bool enabled)
{
    // Both checks are false without a control, so a request made then ends here, as does one for a
    // correction that is not available or not switchable.
    if (!isValid(correction) || !isModifiable(correction))
        return;
    if (const auto locked = m_control.lock())
        locked->setCorrectionEnabled(toSdkCorrection(correction), enabled);
}

void SdkFactoryCorrectionControl::addObserver(Observer* observer)
{
    // An observer is entered once; a second call would otherwise replace, and so destroy, an
    // adapter that the SDK control still points to.
    if (!observer || m_observers.contains(observer))
        return;
    auto& adapter = m_observers[observer] = std::make_unique<SdkObserverAdapter>(observer);
    // Without a control the adapter stays in the map unattached, and onControlsAvailable()
    // attaches it later.
    if (const auto locked = m_control.lock()) {
        locked->addObserver(adapter.get());
        adapter->attachedTo = locked.owner;
    }
}

void SdkFactoryCorrectionControl::removeObserver(Observer* observer)
{
    const auto found = m_observers.find(observer);
    if (found == m_observers.end())
        return;
    // The adapter is taken out of the map before the erase so that it stays alive until the SDK
    // control has dropped its pointer; it is destroyed on return.
    std::unique_ptr<SdkObserverAdapter> adapter = std::move(found->second);
    m_observers.erase(found);
    if (const auto locked = m_control.lock()) {
        if (adapter->isAttachedTo(locked.control))
            locked->removeObserver(adapter.get());
    }
}

void SdkFactoryCorrectionControl::onControlsAboutToBeReleased()
{
    const auto locked = m_control.lock();
    if (!locked)
        return;
    for (auto& [observer, adapter] : m_observers) {
        if (adapter->isAttachedTo(locked.control)) {
            locked->removeObserver(adapter.get());
            // Clearing the mark lets onControlsAvailable() attach this adapter again, even if the
            // same control returns.
            adapter->attachedTo.reset();
        }
    }
}

void SdkFactoryCorrectionControl::onControlsAvailable()
{
    const auto locked = m_control.lock();
    if (!locked)
        return;
    for (auto& [observer, adapter] : m_observers) {
        // A second announcement does not list an adapter twice.
        if (!adapter->isAttachedTo(locked.control)) {
            locked->addObserver(adapter.get());
            adapter->attachedTo = locked.owner;
        }
        // Both notices go out even when the adapter was already attached, because the masks may
        // differ from what the observer last read.
        adapter->correctionsAvailabilityChanged();
        adapter->correctionsReset();
    }
}

} // namespace dud::devices::service
