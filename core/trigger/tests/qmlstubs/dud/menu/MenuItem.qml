// Test stand-in of a menu page item: the page creates its delegate.
import QtQml

QtObject {
    default property Component delegate
}
