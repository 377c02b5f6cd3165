// The kit calibration window's step cards as a user sees them: the Measure button of a step that still
// waits to be measured.
#pragma once

#include <dud/core/calibrationworkflow/calibrationstep.h>

#include <QList>
#include <QQuickItem>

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

} // namespace dud::core::testing
