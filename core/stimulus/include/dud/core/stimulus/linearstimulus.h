// Frequencies evenly spaced from start to stop, and the harmonic order of the low-pass transform.
#pragma once

#include <dud/core/stimulus/basefrequencystimulus.h>

namespace dud::core {

class LinearStimulus : public BaseFrequencyStimulus
{
    Q_OBJECT
    Q_PROPERTY(bool frequenciesInHarmonicOrder READ isFrequenciesInHarmonicOrder NOTIFY
                   isFrequenciesInHarmonicOrderChanged)

public:
    LinearStimulus(const devices::DeviceConstraints& constraints, runners::TaskQueue* taskQueue,
                   objkit::UndoManager* undoManager);

    bool isFrequenciesInHarmonicOrder() const { return m_harmonicOrder; }
    Q_INVOKABLE QFuture<void> requestSetFrequenciesInHarmonicOrder();

    std::unique_ptr<sdk::IStimulus> toSdkStimulus() const override;

signals:
    void isFrequenciesInHarmonicOrderChanged();

private:
    void updateHarmonicOrder();

    bool m_harmonicOrder = false;
};

} // namespace dud::core
