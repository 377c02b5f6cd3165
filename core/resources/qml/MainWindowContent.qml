// The main window's content on the program's objects (the main window loads it once the program
// answers remote clients).
import QtQuick

MainContent {
    applicationState: _applicationState
    cableCorrectionsManager: _cableCorrectionsManager
    channelController: _channelController
    connectorFunctionsHub: _connectorFunctionsHub
    csvManager: _csvManager
    deviceSelector: _deviceSelector
    encoderView: _encoderView
    footerComponents: _applicationQmlExtensions ? _applicationQmlExtensions.menuFooter : []
    notificationCenter: _notificationCenter
    pluginsModel: _appPlugins
    qmlComponentSelector: _qmlComponentSelector
    reportManager: _reportManager
    sweepTimer: _sweepTimer
    systemImpedanceView: _systemImpedanceController
    touchstoneManager: _touchstoneManager
    triggerControlView: _triggerControl
    triggerInputPortController: _triggerInputPortController
    triggerOutputPortController: _triggerOutputPortController
    undoManager: _undoManager
}
