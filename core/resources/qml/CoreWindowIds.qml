// The identifiers of the application's secondary windows: the window manager keys the windows
// and their saved geometry by them.
pragma Singleton
import QtQml

QtObject {
    readonly property string settings: "settings_window"
    readonly property string calibrationKits: "calibration_kits_window"
    readonly property string connectorsLibrary: "connectors_library_window"
    readonly property string calibrationWizard: "calibration_wizard_window"
    readonly property string calibrationAcmWizard: "calibration_acm_wizard_window"
    readonly property string calibrationAcmCharacterizationWizard: "calibration_acm_characterization_wizard_window"
    readonly property string calibrationPowerWizard: "calibration_power_wizard_window"
    readonly property string calibrationReceiverWizard: "calibration_receiver_wizard_window"
    readonly property string lossCompensations: "loss_compensations_window"
    readonly property string receiverReferenceLossTable: "receiver_reference_loss_table_window"
    readonly property string receiverTestLossTable: "receiver_test_loss_table_window"
    readonly property string calibrationSet: "calibration_set_window"
    readonly property string fixtureSimulation: "fixture_simulator_window"
    readonly property string portExtensionSettings: "port_extension_settings_window"
    readonly property string cableCorrections: "cable_corrections_window"
}
