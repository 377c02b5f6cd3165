import QtQuick
import QtTest
import dud.devices as Devices

Item {
    id: root
    width: 900
    height: 700

    Devices.DeviceManager { id: manager }

    Devices.SimulationPanel {
        id: panel
        anchors.fill: parent
        deviceManager: manager
        portCount: 4
    }

    TestCase {
        name: "SimulationPanel"
        when: windowShown

        function choose(combo, index) {
            combo.currentIndex = index
            combo.activated(index)
        }

        function test_portTerminations() {
            var combo = findChild(panel, "termination2")
            verify(combo)
            compare(combo.currentText, "dut")
            choose(combo, combo.find("short"))
            compare(panel.bench.termination(2), "short")
            compare(findChild(panel, "connected2").text, "short")
            choose(combo, combo.find("dut"))
            compare(panel.bench.termination(2), "dut")
        }

        function test_thruJoinsThePairOfPorts() {
            var first = findChild(panel, "termination0")
            var second = findChild(panel, "termination1")
            verify(first && second)
            verify(first.find("thru") >= 0)
            choose(first, first.find("thru"))
            compare(panel.bench.termination(0), "thru")
            compare(panel.bench.termination(1), "thru")
            compare(second.currentText, "thru")
            // Another termination at either port ends the thru; the partner sees the DUT again.
            choose(second, second.find("load"))
            compare(panel.bench.termination(1), "load")
            compare(panel.bench.termination(0), "dut")
            choose(second, second.find("dut"))
            compare(panel.bench.termination(1), "dut")
        }

        function test_sensorAttachesBehindItsPad() {
            var port = findChild(panel, "sensorPort1")
            var pad = findChild(panel, "sensorPad1")
            verify(port && pad)
            compare(port.currentIndex, 0)
            pad.value = 6
            choose(port, 4)
            compare(panel.bench.sensorPort(1), 3)
            compare(panel.bench.sensorPadLoss(1), 6)
            compare(panel.bench.termination(3), "sensor")
            // The port's status names the sensor; its list keeps the port's own setting.
            var from = findChild(panel, "drivenBy3")
            verify(from)
            tryVerify(() => from.visible)
            compare(from.text, "from " + panel.bench.sensorSerial(1))
            compare(findChild(panel, "termination3").currentText, "dut")
            choose(port, 0)
            compare(panel.bench.sensorPort(1), -1)
            compare(panel.bench.termination(3), "dut")
            tryVerify(() => !from.visible)
        }

        function test_moduleAttachesInAnyMapping() {
            var first = findChild(panel, "module1Port0")
            var second = findChild(panel, "module1Port1")
            var third = findChild(panel, "module1Port2")
            var fourth = findChild(panel, "module1Port3")
            verify(first && second && third && fourth)
            first.currentIndex = 3
            second.currentIndex = 0
            third.currentIndex = 0
            fourth.currentIndex = 1
            mouseClick(findChild(panel, "attachModule1"))
            var mapping = panel.bench.moduleMapping(1)
            compare(mapping.length, 4)
            compare(mapping[0], 2)
            compare(mapping[1], -1)
            compare(mapping[2], -1)
            compare(mapping[3], 0)
            compare(panel.bench.termination(0), "module")
            mouseClick(findChild(panel, "detachModule1"))
            compare(panel.bench.moduleMapping(1).length, 0)
            compare(panel.bench.termination(0), "dut")
        }

        function test_refusedMappingChangesNothing() {
            var first = findChild(panel, "module0Port0")
            var second = findChild(panel, "module0Port1")
            first.currentIndex = 2
            second.currentIndex = 2
            mouseClick(findChild(panel, "attachModule0"))
            compare(panel.bench.moduleMapping(0).length, 0)
            compare(panel.bench.termination(1), "dut")
        }

        function test_noiseAndMatchedPorts() {
            var noise = findChild(panel, "noise")
            var matched = findChild(panel, "matchedPorts")
            verify(noise.checked)
            verify(!matched.checked)
            mouseClick(matched)
            verify(panel.bench.matchedPorts)
            mouseClick(noise)
            verify(!panel.bench.noise)
        }
    }
}
