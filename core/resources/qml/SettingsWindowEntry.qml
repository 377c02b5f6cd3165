// The settings window on the program's objects, declared to the window manager.
import dud.core
import dud.framekeeper
import dud.settings

WindowEntry {
    windowId: CoreWindowIds.settings
    instance: SettingsWindow {
        deviceManager: _deviceManager
        deviceSelector: _deviceSelector
        externalDeviceList: _externalDeviceList
        externalDevicesController: _externalDevicesController
        automationControl: _automationControl
        connectorFunctionsHub: _connectorFunctionsHub
        notificationChannels: _notificationCenter ? _notificationCenter.channels : null
    }
}
