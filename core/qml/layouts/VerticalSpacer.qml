import QtQuick
import QtQuick.Layouts

Item {
    Layout.fillHeight: true
    Layout.preferredWidth: 1
}
