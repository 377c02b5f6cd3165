import QtQuick.Layouts

ColumnLayout {
    spacing: 12
}
