import QtQuick.Controls.impl as ControlsImpl

// Recolourable image used for every icon of the style.
ControlsImpl.ColorImage {
}
