/*
 * Switches the synthesis control's leakage mode and holds the analyzer flag off while the mode is
 * on, putting the saved flag back when it is switched off.
 */
#include <sdk/executesync.h>
#include <sdk/loleakagecontrol.h>
#include <sdk/vi4817synthesiscontrol.h>

namespace sdk::service {

Vi4817LoLeakageControlImpl::Vi4817LoLeakageControlImpl(asio::any_io_executor executor,
                                                       std::shared_ptr<IVi4817SynthesisControl> synthesis,
                                                       AnalyzerFlagHandle* flagHandle)
    : m_executor(std::move(executor)), m_synthesisControl(std::move(synthesis)), m_flagHandle(flagHandle)
{}

bool Vi4817LoLeakageControlImpl::isEnabled() const
{
    return m_synthesisControl && m_synthesisControl->loLeakageMode();
}

void Vi4817LoLeakageControlImpl::setEnabled(bool enabled)
{
    executeSync(m_executor, weak_from_this(), [this, enabled] {
        // The synthesis control's operations run inline here, on the device thread.
        const bool current = m_synthesisControl && m_synthesisControl->loLeakageMode();
        // With the mode already on, a repeated enable stops here; otherwise it would save the
        // cleared flag over the original one.
        if (current == enabled)
            return;
        // Has to be read before the flag is cleared below.
        if (enabled && m_flagHandle)
            m_savedFlag = m_flagHandle->analyzerFlag();
        if (m_synthesisControl)
            m_synthesisControl->setLoLeakageMode(enabled);
        if (m_flagHandle)
            m_flagHandle->setAnalyzerFlag(enabled ? false : m_savedFlag);
    });
}

} // namespace sdk::service
