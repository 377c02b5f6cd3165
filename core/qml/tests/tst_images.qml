// The colourable vector image and the shimmer effect, drawn.
import QtQuick
import QtTest
import dud.components
import dud.icons
import dud.images

Rectangle {
    id: page
    width: 200
    height: 100
    color: "white"

    SimpleSvg {
        id: plain
        width: 32
        height: 32
        source: Icons.minus
    }
    SimpleSvg {
        id: red
        x: 40
        width: 32
        height: 32
        source: Icons.minus
        color: "red"
    }
    Rectangle {
        id: shimmerSource
        x: 80
        width: 60
        height: 20
        color: "gray"
        layer.enabled: true
        visible: false
    }
    ShimmerEffect {
        id: shimmer
        x: 80
        width: 60
        height: 20
        source: shimmerSource
    }

    TestCase {
        name: "Images"
        when: windowShown

        function test_colouredImageTakesTheColour() {
            waitForRendering(page)
            const image = grabImage(page)
            // The middle of the horizontal stroke of the minus sign.
            const plainPixel = image.pixel(16, 16)
            const redPixel = image.pixel(40 + 16, 16)
            verify(Qt.colorEqual(plainPixel, "black") || plainPixel.r < 0.3, "plain " + plainPixel)
            verify(redPixel.r > 0.8 && redPixel.g < 0.3 && redPixel.b < 0.3, "coloured " + redPixel)
            // Outside the stroke the page shows through.
            verify(Qt.colorEqual(image.pixel(40 + 16, 2), "white"))
        }

        function test_shimmerFadesAndResets() {
            shimmer.active = true
            tryVerify(() => shimmer.activeAmount === 1, 1000)
            tryVerify(() => shimmer.progress > -1, 1000)
            shimmer.active = false
            tryVerify(() => shimmer.activeAmount === 0, 1000)
            compare(shimmer.progress, 0)
        }
    }
}
