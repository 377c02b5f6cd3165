// A loader of an extension's component, active once its source is set.
import QtQuick

Loader {
    id: root
    required source
    active: root.source.toString().length > 0
}
