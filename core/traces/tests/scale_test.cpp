// The trace scale: defaults, per-format constraints, clamps, undo and settings.
#include <dud/core/traces/tracescale.h>
#include <dud/objkit/undomanager.h>

#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <limits>

namespace {

using namespace dud;
using namespace dud::core;
using F = trace::TraceFormat;

// One scale goes through all the formats in turn, so each setConstraints() has to replace the step
// and reference the format before it left behind.
TEST(TraceScale, DefaultsAndConstraintsPerFormat)
{
    TraceScale scale(nullptr, nullptr);
    EXPECT_EQ(scale.step(), 10);
    EXPECT_EQ(scale.reference(), 0);
    EXPECT_EQ(scale.position(), 5);
    EXPECT_EQ(scale.divisions(), 10);
    // The limits follow from the other values: min is reference - position * step = 0 - 5 * 10,
    // max is reference + (divisions - position) * step = 0 + 5 * 10.
    EXPECT_EQ(scale.min(), -50);
    EXPECT_EQ(scale.max(), 50);

    struct Row
    {
        F format;
        double step;
        double reference;
    };
    const Row rows[] = {{F::Swr, 1, 1},           {F::Phase, 45, 0},   {F::ExpPhase, 100, 0},
                        {F::GroupDelay, 1e-8, 0}, {F::LinMag, 0.1, 0}, {F::Real, 0.2, 0},
                        {F::Imag, 0.2, 0},        {F::SmithGjB, 1, 0}, {F::CableLoss, 10, 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.format));
        scale.setConstraints(scaleConstraints(row.format));
        EXPECT_DOUBLE_EQ(scale.step(), row.step);
        EXPECT_DOUBLE_EQ(scale.reference(), row.reference);
    }
    // The position is still 5 of 10 divisions, so a reference of 1 and a step of 1 give 1 - 5 = -4
    // and 1 + 5 = 6.
    scale.setConstraints(scaleConstraints(F::Swr));
    EXPECT_DOUBLE_EQ(scale.min(), -4);
    EXPECT_DOUBLE_EQ(scale.max(), 6);

    scale.setConstraints(scaleConstraints(F::PolarLin));
    scale.setReference(12);
    EXPECT_EQ(scale.reference(), 0) << "a round chart keeps its centre";
}

TEST(TraceScale, ClampsAndDivisions)
{
    TraceScale scale(nullptr, nullptr);
    struct Row
    {
        double requested;
        double expected;
    };
    // Zero and negative steps end at the smallest positive step. The row within the range comes
    // last because the NaN check below expects its 2.5 to be kept.
    for (const Row& row : {Row{0, 1e-18}, Row{1e20, 1e18}, Row{-5, 1e-18}, Row{2.5, 2.5}}) {
        scale.setStep(row.requested);
        EXPECT_EQ(scale.step(), row.expected) << row.requested;
    }
    scale.setStep(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(scale.step(), 2.5);
    scale.setReference(-1e30);
    EXPECT_EQ(scale.reference(), -1e18);
    scale.setPosition(12);
    EXPECT_EQ(scale.position(), 10);

    // Created after setPosition(), so it counts only the move that setDivisions() causes: the
    // position of 10 no longer fits on 2 divisions.
    QSignalSpy position(&scale, &TraceScale::positionChanged);
    scale.setDivisions(1);
    EXPECT_EQ(scale.divisions(), 2);
    EXPECT_EQ(scale.position(), 2);
    EXPECT_EQ(position.count(), 1);
}

TEST(TraceScale, UndoAndRedo)
{
    // Declared before the scale that holds a pointer to it, so it is destroyed after the scale.
    objkit::UndoManager undo;
    TraceScale scale(&undo, nullptr);
    QSignalSpy step(&scale, &TraceScale::stepChanged);
    QSignalSpy limits(&scale, &TraceScale::limitsChanged);
    scale.setStep(5);
    EXPECT_EQ(scale.step(), 5);
    EXPECT_EQ(undo.undoText(), "Set scale step");
    undo.undo();
    EXPECT_EQ(scale.step(), 10);
    // One signal from setStep() and one from undo(); the limits move with the step both times.
    EXPECT_EQ(step.count(), 2);
    EXPECT_EQ(limits.count(), 2);
    undo.redo();
    EXPECT_EQ(scale.step(), 5);
    scale.setPosition(3);
    scale.setReference(-20);
    // Takes back only the latest change, the reference; the position set before it stays.
    undo.undo();
    EXPECT_EQ(scale.reference(), 0);
    EXPECT_EQ(scale.position(), 3);
}

TEST(TraceScale, SaveAndRecall)
{
    QTemporaryDir dir;
    QSettings settings(dir.filePath("scale.ini"), QSettings::IniFormat);
    TraceScale scale(nullptr, nullptr);
    // All three values differ from the defaults 10, 0 and 5, so a recall that read nothing would
    // fail the comparison.
    scale.setStep(2);
    scale.setReference(-30);
    scale.setPosition(7);
    scale.save(settings);
    TraceScale recalled(nullptr, nullptr);
    recalled.recall(settings);
    EXPECT_TRUE(recalled == scale);

    settings.clear();
    // Only the position is stored: step and reference come out as the phase format's 45 and 0, and
    // 3.9 loses its fraction rather than rounding to 4.
    settings.setValue("scale_position", 3.9);
    TraceScale phase(nullptr, nullptr);
    phase.setConstraints(scaleConstraints(F::Phase));
    phase.recall(settings);
    EXPECT_EQ(phase.step(), 45);
    EXPECT_EQ(phase.reference(), 0);
    EXPECT_EQ(phase.position(), 3);
}

} // namespace
