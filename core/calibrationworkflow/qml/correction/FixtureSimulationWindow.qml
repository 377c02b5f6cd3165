// The fixture simulator of the active channel: the embedding and de-embedding networks of each
// port from Touchstone files, and the port impedance conversion.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import dud.controls as Dud

ApplicationWindow {
    id: root

    required property var channelController
    readonly property var channel: root.channelController ? root.channelController.activeChannel : null
    readonly property var measurement: root.channel ? root.channel.measurement : null
    readonly property var embeddingManager: root.measurement && root.measurement.embeddingManager !== undefined
                                            ? root.measurement.embeddingManager : null
    readonly property var deembeddingManager: root.measurement && root.measurement.deembeddingManager !== undefined
                                              ? root.measurement.deembeddingManager : null
    readonly property var zconversionManager: root.measurement && root.measurement.zconversionManagerView !== undefined
                                              ? root.measurement.zconversionManagerView : null
    property alias currentPage: pages.currentIndex

    objectName: "fixtureSimulationWindow"
    title: qsTr("Fixture Simulator")
    minimumWidth: 940
    minimumHeight: 686
    width: 940
    height: 686
    color: Dud.ColorsDW.backgroundColor

    RowLayout {
        anchors.fill: parent
        spacing: 0

        ColumnLayout {
            objectName: "fixturePagesMenu"
            Layout.fillWidth: false
            Layout.preferredWidth: 200
            Layout.fillHeight: true
            Layout.margins: 12
            spacing: 4
            Dud.Label {
                text: qsTr("Single-Ended")
                font.pixelSize: 12
                opacity: 0.7
            }
            Repeater {
                model: [qsTr("Embedding"), qsTr("De-Embedding"), qsTr("Z Conversion")]
                Button {
                    required property int index
                    required property string modelData
                    objectName: ["embeddingPageButton", "deembeddingPageButton", "zconversionPageButton"][index]
                    Layout.fillWidth: true
                    text: modelData
                    flat: true
                    checkable: true
                    checked: pages.currentIndex === index
                    onClicked: pages.currentIndex = index
                }
            }
            Item { Layout.fillHeight: true }
        }

        StackLayout {
            id: pages
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.margins: 12

            EmbeddingPage {
                objectName: "embeddingPage"
                pageName: qsTr("Embedding")
                manager: root.embeddingManager
            }
            EmbeddingPage {
                objectName: "deembeddingPage"
                pageName: qsTr("De-Embedding")
                manager: root.deembeddingManager
            }
            ZConversionPage {
                objectName: "zconversionPage"
                manager: root.zconversionManager
            }
        }
    }
}
