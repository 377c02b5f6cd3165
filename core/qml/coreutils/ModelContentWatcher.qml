// Tells, once per event-loop turn, that the content of an item model has changed.
import QtQuick
import dud.utils

QtObject {
    id: root

    required property var model
    required property string valueRole
    property int _role: -1

    signal modelContentChanged

    function _readRole() {
        root._role = root._isObject() ? QmlUtils.roleOf(root.model, root.valueRole) : -1
    }

    // String lists and script arrays are not objects that report changes.
    function _isObject() {
        return !!root.model && typeof root.model === "object" && !Array.isArray(root.model)
    }

    function _emit() {
        root.modelContentChanged()
    }

    function _request() {
        Qt.callLater(root._emit)
    }

    onModelChanged: {
        _readRole()
        _request()
    }
    onValueRoleChanged: {
        _readRole()
        _request()
    }
    Component.onCompleted: {
        _readRole()
        _request()
    }

    readonly property Connections _connections: Connections {
        target: root._isObject() ? root.model : null
        ignoreUnknownSignals: true

        function onModelReset() {
            root._readRole()
            root._request()
        }
        function onRowsInserted() {
            root._request()
        }
        function onRowsRemoved() {
            root._request()
        }
        function onDataChanged(topLeft, bottomRight, roles) {
            if (!roles || roles.length === 0 || root._role < 0 || roles.indexOf(root._role) >= 0)
                root._request()
        }
    }
}
