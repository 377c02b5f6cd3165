// Test stand-in: a row of actions; tests trigger the actions themselves.
import QtQuick

Row {
    default property list<QtObject> actions
}
