pragma Singleton
import QtQuick
import QtQuick.Controls.Material

// The older palette: flat colour roles with a dark and a light value, the dark-theme switch that
// both palettes follow, the Material theme values and colour functions.
QtObject {
    id: root

    property color primary: "#B87333"
    property color accent: accentPrimary
    // Written by the application from its dark-theme setting; every role follows it.
    property bool isDark: true
    property int theme: isDark ? Material.Dark : Material.Light

    readonly property color accentPrimaryDark: "#0A84FF"
    readonly property color accentPrimaryLight: "#1A73E8"
    readonly property color accentPrimary: isDark ? accentPrimaryDark : accentPrimaryLight
    readonly property color accentSecondaryDark: "#0F73D8"
    readonly property color accentSecondaryLight: "#0156A7"
    readonly property color accentSecondary: isDark ? accentSecondaryDark : accentSecondaryLight
    readonly property color accentTeriaryDark: "#1066BC"
    readonly property color accentTeriaryLight: "#024F98"
    readonly property color accentTeriary: isDark ? accentTeriaryDark : accentTeriaryLight
    readonly property color accentHoverDark: "#0097FB"
    readonly property color accentHoverLight: "#0A84FF"
    readonly property color accentHover: isDark ? accentHoverDark : accentHoverLight
    readonly property color backgroundColorDark: "#FF303030"
    readonly property color backgroundColorLight: "#FFFAFAFA"
    readonly property color backgroundColor: isDark ? backgroundColorDark : backgroundColorLight
    readonly property color popupColorDark: "#3D3D3D"
    readonly property color popupColorLight: "#EAEAEA"
    readonly property color popupColor: isDark ? popupColorDark : popupColorLight
    readonly property color backgroundSurfaceDark: "#1C1C1E"
    readonly property color backgroundSurfaceLight: "#F0F0F0"
    readonly property color backgroundSurface: isDark ? backgroundSurfaceDark : backgroundSurfaceLight
    readonly property color backgroundSurface2Dark: "#292929"
    readonly property color backgroundSurface2Light: "#FBFBFB"
    readonly property color backgroundSurface2: isDark ? backgroundSurface2Dark : backgroundSurface2Light
    readonly property color backgroundSurface3Dark: "#2E2E2E"
    readonly property color backgroundSurface3Light: "#FFFFFF"
    readonly property color backgroundSurface3: isDark ? backgroundSurface3Dark : backgroundSurface3Light
    readonly property color hintBackgroundDark: "#424242"
    readonly property color hintBackgroundLight: "#FAFBFB"
    readonly property color hintBackground: isDark ? hintBackgroundDark : hintBackgroundLight
    readonly property color hintBorderLineDark: "#222222"
    readonly property color hintBorderLineLight: "#D4D4D4"
    readonly property color hintBorderLine: isDark ? hintBorderLineDark : hintBorderLineLight
    readonly property color popupContentBackgroundColorDark: "#2B2B2B"
    readonly property color popupContentBackgroundColorLight: "#FAFAFA"
    readonly property color popupContentBackgroundColor: isDark ? popupContentBackgroundColorDark : popupContentBackgroundColorLight
    readonly property color windowBorderColorDark: "#5C5C5C"
    readonly property color windowBorderColorLight: "#5C5C5C"
    readonly property color windowBorderColor: isDark ? windowBorderColorDark : windowBorderColorLight
    readonly property color toolbuttonRestDark: "transparent"
    readonly property color toolbuttonRestLight: "transparent"
    readonly property color toolbuttonRest: isDark ? toolbuttonRestDark : toolbuttonRestLight
    readonly property color toolbuttonDisabledDark: "transparent"
    readonly property color toolbuttonDisabledLight: "transparent"
    readonly property color toolbuttonDisabled: isDark ? toolbuttonDisabledDark : toolbuttonDisabledLight
    readonly property color toolbuttonHoverDark: "#454545"
    readonly property color toolbuttonHoverLight: "#F4F4F4"
    readonly property color toolbuttonHover: isDark ? toolbuttonHoverDark : toolbuttonHoverLight
    readonly property color toolbuttonPressedDark: "#303031"
    readonly property color toolbuttonPressedLight: "#E7E7E7"
    readonly property color toolbuttonPressed: isDark ? toolbuttonPressedDark : toolbuttonPressedLight
    readonly property color buttonEnabledDark: "#1EFFFFFF"
    readonly property color buttonEnabledLight: "#FBF7F0"
    readonly property color buttonEnabled: isDark ? buttonEnabledDark : buttonEnabledLight
    readonly property color buttonPrimaryDark: "#3C3C3C"
    readonly property color buttonPrimaryLight: "#EEEEEE"
    readonly property color buttonPrimary: isDark ? buttonPrimaryDark : buttonPrimaryLight
    readonly property color buttonHoverDark: "#454545"
    readonly property color buttonHoverLight: "#E2E2E2"
    readonly property color buttonHover: isDark ? buttonHoverDark : buttonHoverLight
    readonly property color buttonPressedDark: "#303031"
    readonly property color buttonPressedLight: "#F3F3F3"
    readonly property color buttonPressed: isDark ? buttonPressedDark : buttonPressedLight
    readonly property color buttonDisabledDark: "#333333"
    readonly property color buttonDisabledLight: "#F6F6F6"
    readonly property color buttonDisabled: isDark ? buttonDisabledDark : buttonDisabledLight
    readonly property color buttonActivatedDark: "#4CFFFFFF"
    readonly property color buttonActivatedLight: "#4CB87333"
    readonly property color buttonActivated: isDark ? buttonActivatedDark : buttonActivatedLight
    readonly property color circleIconDark: "#FFFFFF"
    readonly property color circleIconLight: "#FFFFFF"
    readonly property color circleIcon: isDark ? circleIconDark : circleIconLight
    readonly property color radioButtonFillInactiveDark: "white"
    readonly property color radioButtonFillInactiveLight: Qt.rgba(0, 0, 0, 0.04)
    readonly property color radioButtonFillInactive: isDark ? radioButtonFillInactiveDark : radioButtonFillInactiveLight
    readonly property color radioButtonFillActiveDark: "#0A84FF"
    readonly property color radioButtonFillActiveLight: "#1485FF"
    readonly property color radioButtonFillActive: isDark ? radioButtonFillActiveDark : radioButtonFillActiveLight
    readonly property color radioButtonFillActiveBorderDark: "#0A84FF"
    readonly property color radioButtonFillActiveBorderLight: "#1485FF"
    readonly property color radioButtonFillActiveBorder: isDark ? radioButtonFillActiveBorderDark : radioButtonFillActiveBorderLight
    readonly property color radioButtonStrokeBorderDark: Qt.rgba(1, 1, 1, 0.5)
    readonly property color radioButtonStrokeBorderLight: Qt.rgba(0, 0, 0, 0.2)
    readonly property color radioButtonStrokeBorder: isDark ? radioButtonStrokeBorderDark : radioButtonStrokeBorderLight
    readonly property color disabledIconDark: "#2EFFFFFF"
    readonly property color disabledIconLight: "#2E000000"
    readonly property color disabledIcon: isDark ? disabledIconDark : disabledIconLight
    readonly property color inactiveIconDark: "#7FFFFFFF"
    readonly property color inactiveIconLight: "#60000000"
    readonly property color inactiveIcon: isDark ? inactiveIconDark : inactiveIconLight
    readonly property color iconActiveFocusedDark: "#FFFFFFFF"
    readonly property color iconActiveFocusedLight: "#DE000000"
    readonly property color iconActiveFocused: isDark ? iconActiveFocusedDark : iconActiveFocusedLight
    readonly property color iconActiveUnfocusedDark: "#B2FFFFFF"
    readonly property color iconActiveUnfocusedLight: "#89000000"
    readonly property color iconActiveUnfocused: isDark ? iconActiveUnfocusedDark : iconActiveUnfocusedLight
    readonly property color disabledTextDark: "#60FFFFFF"
    readonly property color disabledTextLight: "#60000000"
    readonly property color disabledText: isDark ? disabledTextDark : disabledTextLight
    readonly property color textHighEmphasisDark: "#FFFFFF"
    readonly property color textHighEmphasisLight: "#DE000000"
    readonly property color textHighEmphasis: isDark ? textHighEmphasisDark : textHighEmphasisLight
    readonly property color textMedEmphasisDark: "#9AFFFFFF"
    readonly property color textMedEmphasisLight: "#99000000"
    readonly property color textMedEmphasis: isDark ? textMedEmphasisDark : textMedEmphasisLight
    readonly property color textPrimaryDark: "#F0F0F0"
    readonly property color textPrimaryLight: "#2F2E31"
    readonly property color textPrimary: isDark ? textPrimaryDark : textPrimaryLight
    readonly property color textSecondaryDark: "#D4D4D4"
    readonly property color textSecondaryLight: "#404042"
    readonly property color textSecondary: isDark ? textSecondaryDark : textSecondaryLight
    readonly property color textTertiaryDark: "#A0A0A0"
    readonly property color textTertiaryLight: "#777777"
    readonly property color textTertiary: isDark ? textTertiaryDark : textTertiaryLight
    readonly property color textDisabledDark: "#606060"
    readonly property color textDisabledLight: "#CACACA"
    readonly property color textDisabled: isDark ? textDisabledDark : textDisabledLight
    readonly property color textAccentDark: "#FFFFFF"
    readonly property color textAccentLight: "#FFFFFF"
    readonly property color textAccent: isDark ? textAccentDark : textAccentLight
    readonly property color navigationSecondaryDark: "#242424"
    readonly property color navigationSecondaryLight: "#C9C9C9"
    readonly property color navigationSecondary: isDark ? navigationSecondaryDark : navigationSecondaryLight
    readonly property color navigationPrimaryDark: "#2C2C2E"
    readonly property color navigationPrimaryLight: "#D6D6D6"
    readonly property color navigationPrimary: isDark ? navigationPrimaryDark : navigationPrimaryLight
    readonly property color navigationDefaultDark: "#002C2C2E"
    readonly property color navigationDefaultLight: "#00D6D6D6"
    readonly property color navigationDefault: isDark ? navigationDefaultDark : navigationDefaultLight
    readonly property color disabledLineDark: root.disabledTextDark
    readonly property color disabledLineLight: root.disabledTextLight
    readonly property color disabledLine: isDark ? disabledLineDark : disabledLineLight
    readonly property color enabledLineDark: "#1FFFFFFF"
    readonly property color enabledLineLight: "#1F000000"
    readonly property color enabledLine: isDark ? enabledLineDark : enabledLineLight
    readonly property color focusedLineDark: Qt.lighter(root.primary, 1.62)
    readonly property color focusedLineLight: root.primary
    readonly property color focusedLine: isDark ? focusedLineDark : focusedLineLight
    readonly property color hoveredLineDark: Qt.lighter(root.primary, 1.62)
    readonly property color hoveredLineLight: root.primary
    readonly property color hoveredLine: isDark ? hoveredLineDark : hoveredLineLight
    readonly property color statusNoneDark: "#C4C4C4"
    readonly property color statusNoneLight: "#CCCCCC"
    readonly property color statusNone: isDark ? statusNoneDark : statusNoneLight
    readonly property color statusSuccessDark: "#36983B"
    readonly property color statusSuccessLight: "#81C32C"
    readonly property color statusSuccess: isDark ? statusSuccessDark : statusSuccessLight
    readonly property color statusWarningDark: "#F8D22A"
    readonly property color statusWarningLight: "#F8D22A"
    readonly property color statusWarning: isDark ? statusWarningDark : statusWarningLight
    readonly property color statusErrorDark: "#DC4232"
    readonly property color statusErrorLight: "#DC4232"
    readonly property color statusError: isDark ? statusErrorDark : statusErrorLight
    readonly property color errorDark: "#E64646"
    readonly property color errorLight: "#E64646"
    readonly property color error: isDark ? errorDark : errorLight
    readonly property color warningDark: "#F8D22A"
    readonly property color warningLight: "#FFB900"
    readonly property color warning: isDark ? warningDark : warningLight
    readonly property color infoDark: "#6CA7EB"
    readonly property color infoLight: "#3378B8"
    readonly property color info: isDark ? infoDark : infoLight
    readonly property color strokePrimaryDark: "#454545"
    readonly property color strokePrimaryLight: "#D4D4D4"
    readonly property color strokePrimary: isDark ? strokePrimaryDark : strokePrimaryLight
    readonly property color strokeSecondaryDark: "#3C3C3C"
    readonly property color strokeSecondaryLight: "#E4E4E4"
    readonly property color strokeSecondary: isDark ? strokeSecondaryDark : strokeSecondaryLight
    readonly property color innerGridLinesDark: "#333333"
    readonly property color innerGridLinesLight: "#CCCCCC"
    readonly property color innerGridLines: isDark ? innerGridLinesDark : innerGridLinesLight
    readonly property color outerGridLinesDark: "#999999"
    readonly property color outerGridLinesLight: "#666666"
    readonly property color outerGridLines: isDark ? outerGridLinesDark : outerGridLinesLight
    readonly property color axisGridLinesDark: "#3D3D3D"
    readonly property color axisGridLinesLight: "#E4E4E4"
    readonly property color axisGridLines: isDark ? axisGridLinesDark : axisGridLinesLight
    readonly property color highlightedBackgroundDark: "#30FFFFFF"
    readonly property color highlightedBackgroundLight: "#1CB87333"
    readonly property color highlightedBackground: isDark ? highlightedBackgroundDark : highlightedBackgroundLight
    readonly property color inactiveBorderLineDark: "#303030"
    readonly property color inactiveBorderLineLight: "#CCCCCC"
    readonly property color inactiveBorderLine: isDark ? inactiveBorderLineDark : inactiveBorderLineLight
    readonly property color activeBorderLineDark: "#707070"
    readonly property color activeBorderLineLight: "#121212"
    readonly property color activeBorderLine: isDark ? activeBorderLineDark : activeBorderLineLight
    readonly property color diagramColorDark: "black"
    readonly property color diagramColorLight: "white"
    readonly property color diagramColor: isDark ? diagramColorDark : diagramColorLight
    readonly property color dockControlBackgroundDark: "black"
    readonly property color dockControlBackgroundLight: "white"
    readonly property color dockControlBackground: isDark ? dockControlBackgroundDark : dockControlBackgroundLight
    readonly property color dockControlPrimaryDark: "#B87333"
    readonly property color dockControlPrimaryLight: "#B87333"
    readonly property color dockControlPrimary: isDark ? dockControlPrimaryDark : dockControlPrimaryLight
    readonly property color rubberBandColorDark: "#5574A9C5"
    readonly property color rubberBandColorLight: "#5574A9C5"
    readonly property color rubberBandColor: isDark ? rubberBandColorDark : rubberBandColorLight
    readonly property color rubberBandBorderColorDark: "#74A9C5"
    readonly property color rubberBandBorderColorLight: "#74A9C5"
    readonly property color rubberBandBorderColor: isDark ? rubberBandBorderColorDark : rubberBandBorderColorLight
    readonly property color bColorDark: "white"
    readonly property color bColorLight: "black"
    readonly property color bColor: isDark ? bColorDark : bColorLight

    function colorByTheme(setup) { return isDark ? setup.dark : setup.light }

    function makeColorWithAlpha(color, alpha) { return Qt.rgba(color.r, color.g, color.b, alpha) }

    function memoryTraceColor(color) {
        if (isDark)
            return Qt.rgba(color.r * 0.4, color.g * 0.4, color.b * 0.4, 1)
        return Qt.hsla(color.hslHue, color.hslSaturation, Math.min(Math.sqrt(color.hslLightness), 0.75), 1)
    }

    function traceMarkerLineColor(color) {
        if (isDark)
            return Qt.rgba(color.r * 0.6, color.g * 0.6, color.b * 0.6, 1)
        return memoryTraceColor(color)
    }

    function getOverlayFromElevation(elevation) {
        if (elevation <= 0)
            return 0
        const table = [0.05, 0.07, 0.08, 0.09, 0.10, 0.11]
        if (elevation <= 6)
            return table[Math.ceil(elevation) - 1]
        if (elevation <= 8)
            return 0.12
        if (elevation <= 12)
            return 0.14
        if (elevation <= 16)
            return 0.15
        return 0.16
    }

    function overlayColor(backgroundColor, dp) {
        return Qt.tint(backgroundColor, makeColorWithAlpha(bColor, getOverlayFromElevation(dp)))
    }

    function isColorBright(color) {
        return Math.sqrt(0.299 * color.r * color.r + 0.587 * color.g * color.g + 0.114 * color.b * color.b) > 0.7
    }
}
