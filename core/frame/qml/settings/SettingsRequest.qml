// A one-shot request to open the settings window on one of its pages.
import QtQml

QtObject {
    enum Page {
        VnaDevices,
        ExternalDevices,
        Appearance,
        Notifications,
        Units,
        RemoteControl,
        Shortcuts,
        AboutPage
    }

    property int selectPage: -1
}
