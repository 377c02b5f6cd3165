// One column of a BaseTable, declared inside it.
import QtQml

QtObject {
    property string title
    // The header shows the model's header of the column in place of the title.
    property bool modelTitle: false
    property Component headerDelegate: null
    property Component delegate: null
    property bool trackEvents: true
    property bool visible: true
    property bool showSplitter: true
    property bool fillParent: true
    property bool resizable: true
    property real minWidth: 1
    // The column is at least as wide as its header and its shown cells want (their implicit
    // widths), so that no text in it is cut; the table scrolls sideways when the columns then
    // take more than its width.
    property bool fitContent: false
    // Set by the table or by dragging the grip; NaN when unset.
    property real width: NaN
}
