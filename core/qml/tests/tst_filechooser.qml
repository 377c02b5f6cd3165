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

        // A name chosen for saving takes the extension of the chosen format: one it has is kept
        // (in any case), another is added; a name the dialog offers has a short extension of
        // another format replaced instead.
        function test_namesTakeTheExtensionOfTheFormat_data() {
            return [
                { tag: "offered after a picture", name: "rep1.png", extensions: ["docx"], replace: true, named: "rep1.docx" },
                { tag: "offered, of the format", name: "rep1.docx", extensions: ["docx"], replace: true, named: "rep1.docx" },
                { tag: "offered, another filter", name: "shot.png", extensions: ["jpg", "jpeg"], replace: true, named: "shot.jpg" },
                { tag: "offered, second extension", name: "shot.jpeg", extensions: ["jpg", "jpeg"], replace: true, named: "shot.jpeg" },
                { tag: "offered, no extension", name: "net", extensions: ["s2p"], replace: true, named: "net.s2p" },
                { tag: "offered, dotted name", name: "run.2024-01", extensions: ["csv"], replace: true, named: "run.2024-01.csv" },
                { tag: "typed with another", name: "rep1.png", extensions: ["docx"], replace: false, named: "rep1.png.docx" },
                { tag: "typed in capitals", name: "REP1.PNG", extensions: ["png"], replace: false, named: "REP1.PNG" },
                { tag: "typed without", name: "word1", extensions: ["docx"], replace: false, named: "word1.docx" },
                { tag: "hidden name", name: ".sta", extensions: ["sta"], replace: true, named: ".sta.sta" },
                { tag: "any name", name: "notes.txt", extensions: [], replace: true, named: "notes.txt" },
                { tag: "empty", name: "", extensions: ["csv"], replace: true, named: "" }
            ]
        }

        function test_namesTakeTheExtensionOfTheFormat(data) {
            compare(chooser._nameInFormat(data.name, data.extensions, data.replace), data.named)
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
