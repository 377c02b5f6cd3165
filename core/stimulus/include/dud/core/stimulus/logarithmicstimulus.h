// Frequencies evenly spaced on a logarithmic scale.
#pragma once

#include <dud/core/stimulus/basefrequencystimulus.h>

namespace dud::core {

class LogarithmicStimulus : public BaseFrequencyStimulus
{
public:
    LogarithmicStimulus(const devices::DeviceConstraints& constraints, runners::TaskQueue* taskQueue,
                        objkit::UndoManager* undoManager);

    std::unique_ptr<sdk::IStimulus> toSdkStimulus() const override;
};

} // namespace dud::core
