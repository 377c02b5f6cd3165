// The letters of a module's ports: A to D, then numbers.
pragma Singleton
import QtQml

QtObject {
    function portName(index) {
        switch (index) {
        case 0:
            return qsTr("A", "acm port")
        case 1:
            return qsTr("B", "acm port")
        case 2:
            return qsTr("C", "acm port")
        case 3:
            return qsTr("D", "acm port")
        }
        return String(index + 1)
    }
}
