ArrowSwitch {
    backgroundVisible: false
}
