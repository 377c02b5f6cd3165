import QtQml
import QtQuick.Controls

QtObject {
    default property list<Action> actions
}
