import QtQuick.Layouts

ColumnLayout {
    property string title
}
