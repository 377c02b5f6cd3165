import QtQuick
import QtQuick.Templates as T
import QtQuick.Controls.Material
import dud.controls

T.ApplicationWindow {
    id: window
    color: ColorsDUD.window.fillPrimary
    width: minimumWidth
    height: minimumHeight

    Material.theme: ColorsDW.theme
    Material.accent: ColorsDW.accent
    Material.primary: ColorsDW.primary
    Material.background: color
}
