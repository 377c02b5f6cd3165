// The trace stages whose processing is not built yet: memory math. Each holds its
// place in the chain under its own class and passes its values on unchanged; none offers settings, so nothing
// claims a processing it does not do.
#pragma once

#include <dud/core/stages/tracestage.h>

namespace dud::core {

// In place: leaves the predecessor's buffer as it is.
class PassThroughModifierStage : public DirectDataModifierStage
{
    Q_OBJECT

public:
    using DirectDataModifierStage::DirectDataModifierStage;
    void copyTraceStageSettings(const TraceStage&) override {}
    void save(QSettings&) const override {}
    void recall(QSettings&) override {}

private:
    void chainImpl(utils::Segment&) override {}
};

// Own buffer: copies the segment from input to output.
class PassThroughImmutableStage : public ImmutableInputStage
{
    Q_OBJECT

public:
    using ImmutableInputStage::ImmutableInputStage;
    void copyTraceStageSettings(const TraceStage&) override {}
    void save(QSettings&) const override {}
    void recall(QSettings&) override {}

private:
    void chainImpl(utils::Segment& segment) override { copyInputSegment(segment); }
};

class TraceDataMathStage : public PassThroughModifierStage
{
    Q_OBJECT

public:
    using PassThroughModifierStage::PassThroughModifierStage;
};

} // namespace dud::core
