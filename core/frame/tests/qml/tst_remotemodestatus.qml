import QtQuick
import QtTest
import dud.core
import dud.settings

Item {
    id: scene
    width: 800
    height: 60

    Component {
        id: barComponent
        RemoteModeStatus {
            width: 800
        }
    }

    TestCase {
        name: "RemoteModeStatus"
        when: windowShown

        function cleanup() {
            ApplicationSettings.operationMode = ApplicationSettings.Local
        }

        function test_returnToLocalUnlessLocked() {
            const bar = createTemporaryObject(barComponent, scene)
            verify(bar)
            waitForRendering(bar)
            const button = findChild(bar, "returnToLocalButton")
            compare(findChild(bar, "remoteModeText").text,
                    "Remote operation mode enabled. Entire user interface is blocked.")

            ApplicationSettings.operationMode = ApplicationSettings.RemoteWithLock
            verify(!button.enabled)
            ApplicationSettings.operationMode = ApplicationSettings.Remote
            verify(button.enabled)
            mouseClick(button)
            compare(ApplicationSettings.operationMode, ApplicationSettings.Local)
        }
    }
}
