// The Y axis of a diagram: the value of each horizontal grid line of the active trace.
import QtQuick

YAxis {
    id: root

    required property QtObject trace

    objectName: "diagramYAxis"
    yRange: root.trace && root.trace.domain ? root.trace.domain.yRange : null
    unit: root.trace ? root.trace.dataUnitType : 0
}
