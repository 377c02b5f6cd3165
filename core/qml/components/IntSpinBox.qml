// A whole-number box stepping by exactly 1.
import QtQuick
import dud.coreutils

BaseSpinBox {
    id: root

    nextValue: MathUtils.nextValueWithDiscreteStep(1)
    validator: RegularExpressionValidator {
        regularExpression: /^[+-]?[0-9]*$/
    }
    valueAdapter: BaseValueAdapter {
        textRegExp: /^[+-]?[0-9]*$/
        function parseText(text) {
            return Math.round(Number(text))
        }
    }
}
