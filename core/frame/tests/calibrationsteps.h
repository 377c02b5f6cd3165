// The kit calibration window's step cards as a user sees them: the Measure button of a step that still
// waits to be measured.
#pragma once

#include "pluginwindow.h"

#include <dud/core/calibrationworkflow/calibrationprocess.h>
#include <dud/core/calibrationworkflow/calibrationstep.h>

#include <QList>
#include <QQuickItem>

#include <functional>

namespace dud::core::testing {

// Among the buttons, the first visible and enabled one whose card shows a step not measured yet, with
// that step; null when none.
inline QQuickItem* measureButtonOfAnUnmeasuredStep(const QList<QQuickItem*>& buttons, ICalibrationStep*& step)
{
    for (QQuickItem* button : buttons) {
        if (!button->isVisible() || !button->isEnabled())
            continue;
        for (QQuickItem* up = button; up; up = up->parentItem()) {
            if (auto* shown = qobject_cast<ICalibrationStep*>(up->property("step").value<QObject*>());
                shown && !shown->isMeasured()) {
                step = shown;
                return button;
            }
        }
    }
    return nullptr;
}

// Waits until the process has taken its last measurement (`measure` null) or one of the buttons is the
// Measure button of a step not measured yet (`measure` and `step` set); false when neither comes.
inline bool waitForReadyOrAStepToMeasure(ICalibrationProcess* process,
                                         const std::function<QList<QQuickItem*>()>& buttons, QQuickItem*& measure,
                                         ICalibrationStep*& step)
{
    return eventually([&] {
        measure = nullptr;
        if (process->isReady())
            return true;
        measure = measureButtonOfAnUnmeasuredStep(buttons(), step);
        return measure != nullptr;
    });
}

} // namespace dud::core::testing
