// The column of a menu page: 12 px apart, with a separator between each two items.
import QtQuick
import QtQuick.Layouts
import dud.layouts

ColumnWithSeparators {
    spacing: 12
    separatorComponent: Component {
        Separator {}
    }
}
