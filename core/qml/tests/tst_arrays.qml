// The array extensions of the application.
import QtQuick
import QtTest
import "../../resources/qml/ArrayExtended.js" as ArrayExtended

TestCase {
    name: "ArrayExtended"

    ListModel {
        id: listModel
        ListElement { value: 1 }
    }

    function test_extensions() {
        const list = [1, 2, 3, 2]
        verify(list.removeOne(2))
        compare(list, [1, 3, 2])
        verify(!list.removeOne(7))
        const copy = list.clone()
        verify(copy !== list)
        verify(copy.equal(list))
        verify([1, 2].equal([1, 2]))
        verify(![1, 2].equal([1, "2"]))
        verify(![1, 2].equal(listModel))
        verify(![1, 2].equal(undefined))
        verify([1, 2].equal(new Set([1, 2])))
        compare([1, 2, 3, 4, 5].midIndex(), 2)
        compare([1, [2, [3]]].flat(), [1, 2, [3]])
        compare([1, 2].flatMap(x => [x, x]), [1, 1, 2, 2])
    }
}
