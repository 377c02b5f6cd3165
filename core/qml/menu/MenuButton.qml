Element {
    property var action: null
}
