import QtQuick
import QtQuick.Controls

ComboBox {
    required property QtObject controller
}
