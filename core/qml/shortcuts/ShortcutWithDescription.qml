// A shortcut with a text for the shortcut overview.
import QtQuick

Shortcut {
    required property string description
}
