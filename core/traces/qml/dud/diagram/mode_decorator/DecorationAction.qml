// One action of a diagram mode, offered as a button of the mode's panel.
import QtQuick.Controls

Action {
    property bool highlighted: false
}
