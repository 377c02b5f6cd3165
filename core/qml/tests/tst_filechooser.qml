// The file chooser opens its dialog and closes it; a dialog that cannot be built is never opened:
// the chooser says why instead.
import QtQuick
import QtTest
import dud.components

Item {
    id: page
    width: 800
    height: 600

    FileChooser {
        id: chooser
        title: "Open"
        nameFilters: ["Text (*.txt)"]
    }

    FileChooser {
        id: broken
        dialogSource: Qt.resolvedUrl("data/UnloadableDialog.qml")
    }

    SignalSpy {
        id: failures
        target: broken
        signalName: "failed"
    }

    TestCase {
        name: "FileChooser"
        when: windowShown

        function test_opensAndClosesItsDialog() {
            let chosen = ""
            verify(chooser.chooseOpen(path => chosen = path))
            verify(chooser.dialog)
            tryCompare(chooser.dialog, "visible", true)
            compare(chooser.dialog.title, "Open")
            compare(chooser.errorString, "")
            chooser.close()
            tryCompare(chooser.dialog, "visible", false)
            compare(chosen, "")
            // Saving reuses the same dialog.
            const dialog = chooser.dialog
            verify(chooser.chooseSave(path => chosen = path))
            compare(chooser.dialog, dialog)
            tryCompare(chooser.dialog, "visible", true)
            chooser.close()
            tryCompare(chooser.dialog, "visible", false)
        }

        function test_unloadableDialogSaysWhy() {
            let called = false
            compare(broken.chooseOpen(path => called = true), false)
            compare(broken.dialog, null)
            verify(broken.errorString.indexOf("The file dialog cannot be opened") === 0, broken.errorString)
            verify(broken.errorString.indexOf("dud.missing.module") >= 0, broken.errorString)
            compare(failures.count, 1)
            compare(failures.signalArguments[0][0], broken.errorString)
            // The message shows in the window.
            const message = findChild(broken, "fileChooserFailure")
            verify(message)
            tryCompare(message, "opened", true)
            compare(message.message, broken.errorString)
            message.close()
            compare(broken.chooseSave(path => called = true), false)
            compare(failures.count, 2)
            verify(!called)
        }
    }
}
