// One item of a menu page: the component that draws it.
import QtQml

QtObject {
    default property Component delegate
}
