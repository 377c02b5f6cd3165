pragma Singleton
import QtQuick
import dud.controls

// The current palette: base swatches and, on top of them, colour roles per control or area.
// Every role follows ColorsDW.isDark.
QtObject {
    id: root

    readonly property bool isDark: ColorsDW.isDark

    function c(dark, light) { return root.isDark ? dark : light }

    readonly property color white_100: Qt.rgba(1, 1, 1, 1.0)
    readonly property color white_85: Qt.rgba(1, 1, 1, 0.85)
    readonly property color white_73: Qt.rgba(1, 1, 1, 0.73)
    readonly property color white_60: Qt.rgba(1, 1, 1, 0.6)
    readonly property color white_50: Qt.rgba(1, 1, 1, 0.5)
    readonly property color white_30: Qt.rgba(1, 1, 1, 0.3)
    readonly property color white_25: Qt.rgba(1, 1, 1, 0.25)
    readonly property color white_20: Qt.rgba(1, 1, 1, 0.2)
    readonly property color white_16: Qt.rgba(1, 1, 1, 0.16)
    readonly property color white_12: Qt.rgba(1, 1, 1, 0.12)
    readonly property color white_10: Qt.rgba(1, 1, 1, 0.1)
    readonly property color white_09: Qt.rgba(1, 1, 1, 0.09)
    readonly property color white_08: Qt.rgba(1, 1, 1, 0.08)
    readonly property color white_075: Qt.rgba(1, 1, 1, 0.075)
    readonly property color white_07: Qt.rgba(1, 1, 1, 0.07)
    readonly property color white_06: Qt.rgba(1, 1, 1, 0.06)
    readonly property color white_045: Qt.rgba(1, 1, 1, 0.045)
    readonly property color white_04: Qt.rgba(1, 1, 1, 0.04)
    readonly property color white_035: Qt.rgba(1, 1, 1, 0.035)
    readonly property color white_03: Qt.rgba(1, 1, 1, 0.03)
    readonly property color white_02: Qt.rgba(1, 1, 1, 0.02)
    readonly property color black_100: Qt.rgba(0, 0, 0, 1.0)
    readonly property color black_75: Qt.rgba(0, 0, 0, 0.75)
    readonly property color black_70: Qt.rgba(0, 0, 0, 0.7)
    readonly property color black_60: Qt.rgba(0, 0, 0, 0.6)
    readonly property color black_50: Qt.rgba(0, 0, 0, 0.5)
    readonly property color black_30: Qt.rgba(0, 0, 0, 0.3)
    readonly property color black_25: Qt.rgba(0, 0, 0, 0.25)
    readonly property color black_20: Qt.rgba(0, 0, 0, 0.2)
    readonly property color black_17: Qt.rgba(0, 0, 0, 0.17)
    readonly property color black_13: Qt.rgba(0, 0, 0, 0.13)
    readonly property color black_12: Qt.rgba(0, 0, 0, 0.12)
    readonly property color black_11: Qt.rgba(0, 0, 0, 0.11)
    readonly property color black_10: Qt.rgba(0, 0, 0, 0.1)
    readonly property color black_08: Qt.rgba(0, 0, 0, 0.08)
    readonly property color black_07: Qt.rgba(0, 0, 0, 0.07)
    readonly property color black_06: Qt.rgba(0, 0, 0, 0.06)
    readonly property color black_04: Qt.rgba(0, 0, 0, 0.04)
    readonly property color black_03: Qt.rgba(0, 0, 0, 0.03)
    readonly property color black_02: Qt.rgba(0, 0, 0, 0.02)
    readonly property color gray_1A1A1A: "#1A1A1A"
    readonly property color gray_FAFAFA: "#FAFAFA"
    readonly property color gray_EDEDED: "#EDEDED"
    readonly property color gray_FAFAFA_80: "#CCFAFAFA"
    readonly property color gray_F2F2F2: "#F2F2F2"
    readonly property color gray_E9E9E9: "#E9E9E9"
    readonly property color gray_AFAFAF: "#AFAFAF"
    readonly property color gray_8F8F8F: "#8F8F8F"
    readonly property color gray_404040: "#404040"
    readonly property color gray_363636: "#363636"
    readonly property color gray_333333: "#333333"
    readonly property color gray_282828: "#282828"
    readonly property color gray_282828_90: "#E6282828"
    readonly property color gray_333333_70: "#B3333333"
    readonly property color gray_202020: "#202020"
    readonly property color gray_1AA1A1A: "#1A1A1A"
    readonly property color yellow: "#FFD60A"
    readonly property color yellow2: "#E1BC00"
    readonly property color mint: "#11DDD4"
    readonly property color purple: "#BC3FBC"
    readonly property color green1: "#1E953A"
    readonly property color green2: "#2AB84C"
    readonly property color light_blue: "#33A1FF"
    readonly property color light_green: "#6CE88A"
    readonly property color light_red: "#D83535"
    readonly property color light_red2: "#CB2E2E"
    readonly property color light_red3: "#FF3B30"
    readonly property color light_red4: "#FF2114"
    readonly property color light_orange: "#FF9F0A"
    readonly property color dark_orange: "#CC6633"
    readonly property color light_yellow: "#FEFE58"
    readonly property color dark_yellow: "#CCA700"
    readonly property color light_purple: "#B180D7"
    readonly property color indigo: "#5E5CE6"
    readonly property color state_blue: "#6C6CC4"
    readonly property color pink: "#F87EFB"
    readonly property color cyan: "#5AC8F5"
    readonly property color orange: "#EA5C00"
    readonly property color blue1: "#4B84DC"
    readonly property color blue2: "#3B79D9"
    readonly property color red1: "#D83535"
    readonly property color red2: "#CB2E2E"
    readonly property color red3: "#FE4D43"
    readonly property color red4: "#FE352A"
    readonly property color blue_transparency: Qt.rgba(0x4B / 255, 0x84 / 255, 0xDC / 255, 0.20)
    readonly property color blue_transparency2: Qt.rgba(0x4B / 255, 0x84 / 255, 0xDC / 255, 0.40)
    readonly property color transparent: Qt.rgba(0, 0, 0, 0)
    readonly property color searchRangeIndicatorColor: "#55555555"
    readonly property color limitPointDragHandler: "gray"

    readonly property QtObject arrowSwitch: QtObject {
        readonly property QtObject background: QtObject {
            readonly property color main: root.c(root.white_06, root.white_100)
            readonly property color hover: root.c(root.white_12, root.black_06)
            readonly property color disabled: root.c(root.white_20, root.black_20)
        }
        readonly property QtObject foreground: QtObject {
            readonly property color primary: root.c(root.white_85, root.black_75)
            readonly property color disabled: root.c(root.white_20, root.black_20)
        }
    }
    readonly property QtObject button: QtObject {
        readonly property QtObject border: background
        readonly property QtObject background: QtObject {
            readonly property QtObject gray: QtObject {
                readonly property color main: root.c(root.white_16, root.white_100)
                readonly property color hover: root.c(root.white_20, root.gray_F2F2F2)
                readonly property color disabled: root.c(root.white_04, root.black_04)
            }
            readonly property QtObject blue: QtObject {
                readonly property color main: root.c(root.blue1, root.blue1)
                readonly property color hover: root.c(root.blue2, root.blue2)
                readonly property color disabled: root.c(root.white_04, root.black_04)
            }
            readonly property QtObject red: QtObject {
                readonly property color main: root.c(root.red1, root.red3)
                readonly property color hover: root.c(root.red2, root.red4)
                readonly property color disabled: root.c(root.white_04, root.black_04)
            }
            readonly property QtObject green: QtObject {
                readonly property color main: root.c(root.green1, root.green2)
                readonly property color hover: root.c(root.green2, root.green1)
                readonly property color disabled: root.c(root.white_04, root.black_04)
            }
        }
        readonly property QtObject foreground: QtObject {
            readonly property color primary: root.c(root.white_85, root.black_75)
            readonly property color secondary: root.c(root.white_50, root.black_50)
            readonly property color white: root.c(root.white_100, root.white_100)
            readonly property color disabled: root.c(root.white_20, root.black_20)
        }
    }
    readonly property QtObject busyIndicator: QtObject {
        readonly property QtObject background: QtObject {
            readonly property QtObject gray: QtObject {
                readonly property color main: root.c(root.white_50, root.black_30)
                readonly property color disabled: root.c(root.white_20, root.black_20)
            }
            readonly property QtObject blue: QtObject {
                readonly property color main: root.c(root.blue1, root.blue2)
                readonly property color disabled: root.c(root.white_20, root.black_20)
            }
            readonly property QtObject red: QtObject {
                readonly property color main: root.c(root.red1, root.red3)
                readonly property color disabled: root.c(root.white_20, root.black_20)
            }
            readonly property QtObject green: QtObject {
                readonly property color main: root.c(root.green1, root.green2)
                readonly property color disabled: root.c(root.white_20, root.black_20)
            }
        }
    }
    readonly property QtObject calkit: QtObject {
        readonly property color shortLabel: root.c(root.yellow, root.yellow2)
        readonly property color openLabel: root.c(root.light_blue, root.light_blue)
        readonly property color loadLabel: root.c(root.purple, root.purple)
        readonly property color thruLabel: root.c(root.green2, root.green2)
        readonly property color reflectionLabel: root.c(root.yellow, root.yellow2)
        readonly property color lineLabel: root.c(root.light_red, root.light_red)
        readonly property color matchedLabel: root.c(root.purple, root.purple)
    }
    readonly property QtObject checkbox: QtObject {
        readonly property color fillActiveDefault: root.c(root.blue1, root.blue1)
        readonly property color fillActiveDisabled: root.c(root.white_04, root.black_20)
        readonly property color fillActiveHover: root.c(root.blue2, root.blue2)
        readonly property color fillInactiveDefault: root.c(root.white_04, root.white_100)
        readonly property color fillInactiveDisabled: root.c(root.white_04, root.white_100)
        readonly property color fillInactiveHover: root.c(root.white_09, root.black_08)
        readonly property color checkIconDefault: root.c(root.white_100, root.white_100)
        readonly property color checkIconDisabled: root.c(root.white_20, root.black_20)
        readonly property color borderStrokeDefault: root.c(root.white_20, root.black_20)
        readonly property color borderStrokeDisabled: root.c(root.white_12, root.black_12)
        readonly property color textDefault: root.c(root.white_85, root.black_75)
        readonly property color textDisabled: root.c(root.white_20, root.black_20)
    }
    readonly property QtObject combobox: QtObject {
        readonly property QtObject background: QtObject {
            readonly property color main: root.c(root.white_16, root.white_100)
            readonly property color hovered: root.c(root.white_20, root.gray_F2F2F2)
            readonly property color disabled: root.c(root.white_04, root.black_04)
        }
        readonly property QtObject foreground: QtObject {
            readonly property color main: root.c(root.white_85, root.black_75)
            readonly property color disabled: root.c(root.white_20, root.black_20)
        }
        readonly property QtObject popupItems: QtObject {
            readonly property QtObject background: QtObject {
                readonly property color main: root.c(root.transparent, root.transparent)
                readonly property color hover: root.c(root.white_08, root.black_06)
            }
            readonly property QtObject foreground: QtObject {
                readonly property color primary: root.c(root.white_85, root.black_75)
                readonly property color secondary: root.c(root.white_50, root.black_50)
                readonly property color disabled: root.c(root.white_20, root.black_20)
            }
        }
    }
    readonly property QtObject diagram: QtObject {
        readonly property color textPrimary: root.c(root.white_85, root.black_75)
        readonly property color textSecondary: root.c(root.white_50, root.black_50)
        readonly property color textDisabled: root.c(root.white_20, root.black_20)
        readonly property color icon: root.c(root.white_50, root.black_50)
        readonly property color fill: root.c(root.gray_1A1A1A, root.white_100)
        readonly property color gridStroke: root.c(root.white_12, root.black_12)
        readonly property color borderStrokeBlue: root.c(root.blue1, root.blue2)
        readonly property color separatorStrokeBlue: root.c(root.blue1, root.blue2)
        readonly property color borderStrokeRed: root.c(root.red1, root.red3)
    }
    readonly property QtObject dialog: QtObject {
        readonly property QtObject background: QtObject {
            readonly property color primary: root.c(root.gray_1A1A1A, root.gray_EDEDED)
            readonly property color secondary: root.c(root.white_035, root.white_73)
            readonly property color tertiary: root.c(root.white_06, root.white_100)
        }
        readonly property QtObject text: QtObject {
            readonly property color primary: root.c(root.white_85, root.black_75)
            readonly property color secondary: root.c(root.white_50, root.black_50)
            readonly property color disabled: root.c(root.white_20, root.black_20)
        }
        readonly property QtObject border: QtObject {
            readonly property color outside: root.c(root.black_30, root.black_13)
            readonly property color inside: root.c(root.white_12, root.white_60)
        }
        readonly property color blackout: root.c(root.black_50, root.black_20)
    }
    readonly property QtObject dropdown: QtObject {
        readonly property color textPrimary: root.c(root.white_85, root.black_75)
        readonly property color textSecondary: root.c(root.white_50, root.black_50)
        readonly property color textDisabled: root.c(root.white_20, root.black_20)
        readonly property color fillDefault: root.c(root.white_16, root.white_100)
        readonly property color fillHover: root.c(root.white_20, root.gray_F2F2F2)
        readonly property color fillDisabled: root.c(root.white_04, root.black_04)
        readonly property color iconPrimary: root.c(root.white_85, root.black_75)
        readonly property color iconSecondary: root.c(root.white_50, root.black_50)
        readonly property color iconDisabled: root.c(root.white_20, root.black_20)
        readonly property color strokeSeparator: root.c(root.white_12, root.black_12)
        readonly property color strokeBorder: root.c(root.white_12, root.black_12)
        readonly property color strokeBorderList: root.c(root.white_12, root.black_12)
        readonly property color listFill: root.c(root.gray_282828, root.gray_FAFAFA)
        readonly property color listItemFill: root.c(root.white_08, root.black_06)
        readonly property color dropdownSmallFillHover: root.c(root.white_08, root.black_06)
    }
    readonly property QtObject field: QtObject {
        readonly property color textPrimary: root.c(root.white_85, root.black_75)
        readonly property color textSecondary: root.c(root.white_50, root.black_50)
        readonly property color iconPrimary: root.c(root.white_85, root.black_75)
        readonly property color iconSecondary: root.c(root.white_50, root.black_50)
        readonly property color textDisabled: root.c(root.white_20, root.black_20)
        readonly property color fillDefault: root.c(root.white_06, root.white_100)
        readonly property color fillHover: root.c(root.white_08, root.black_06)
        readonly property color fillDisabled: root.c(root.white_04, root.black_04)
        readonly property color strokeBorder: root.c(root.white_12, root.black_12)
    }
    readonly property QtObject flatCombobox: QtObject {
        readonly property QtObject foreground: QtObject {
            readonly property color primary: root.c(root.white_85, root.black_75)
            readonly property color secondary: root.c(root.white_50, root.black_50)
            readonly property color disabled: root.c(root.white_20, root.black_20)
        }
    }
    readonly property QtObject form: QtObject {
        readonly property color fill: root.c(root.white_035, root.gray_FAFAFA)
        readonly property color textPrimary: root.c(root.white_85, root.black_75)
        readonly property color textSecondary: root.c(root.white_50, root.black_50)
        readonly property color iconPrimary: root.c(root.white_85, root.black_75)
        readonly property color iconSecondary: root.c(root.white_50, root.black_50)
        readonly property color strokeBorder: root.c(root.white_12, root.black_12)
        readonly property color strokeSeparator: root.c(root.white_12, root.black_12)
        readonly property color headerFill: root.c(root.white_06, root.black_04)
        readonly property color image: root.c(root.white_85, root.black_75)
        readonly property color backgroundGray: root.c(root.white_06, root.black_04)
        readonly property color borderGray: root.c(root.white_12, root.black_12)
        readonly property color foregroundPrimary: root.c(root.white_85, root.black_75)
        readonly property QtObject background: QtObject {
            readonly property color secondary: root.c(root.white_06, root.white_100)
        }
        readonly property QtObject foreground: QtObject {
            readonly property color primary: root.c(root.white_85, root.black_75)
            readonly property color secondary: root.c(root.white_50, root.black_50)
            readonly property color borderSecondary: root.c(root.white_08, root.black_08)
        }
    }
    readonly property QtObject general: QtObject {
        readonly property color textBlue: root.c(root.blue1, root.blue2)
        readonly property color textWhite: root.c(root.white_100, root.white_100)
        readonly property color textPrimary: root.c(root.white_85, root.black_75)
        readonly property color textSecondary: root.c(root.white_50, root.black_50)
        readonly property color textDisabled: root.c(root.white_20, root.black_20)
        readonly property color iconWhite: root.c(root.white_100, root.white_100)
        readonly property color iconSecondary: root.c(root.white_50, root.black_50)
        readonly property color iconTertiary: root.c(root.white_30, root.black_30)
        readonly property color actionBarSeparatorStroke: root.c(root.white_12, root.black_13)
        readonly property color dividerStroke: root.c(root.white_075, root.black_08)
        readonly property color borderBlueStroke: root.c(root.blue1, root.blue2)
        readonly property color borderStrokeBlueTransparency2: root.c(root.blue_transparency2, root.blue_transparency2)
        readonly property color cardFillDefault: root.c(root.white_06, root.white_100)
        readonly property color cardFillHover: root.c(root.white_16, root.gray_F2F2F2)
        readonly property color fillBlueTransparency: root.c(root.blue_transparency, root.blue_transparency)
        readonly property color highlightedText: root.c(root.blue_transparency, root.blue_transparency)
        readonly property color fillBlue: root.c(root.blue1, root.blue2)
        readonly property color scrollFill: root.c(root.white_25, root.black_25)
        readonly property color borderItemActiveFocus: root.c(root.blue1, root.blue1)
    }
    readonly property QtObject label: QtObject {
        readonly property color primary: root.c(root.white_85, root.black_70)
        readonly property color secondary: root.c(root.white_50, root.black_50)
        readonly property color disabled: root.c(root.white_20, root.black_20)
    }
    readonly property QtObject menu: QtObject {
        readonly property QtObject sidebar: QtObject {
            readonly property color tabFillActive: root.c(root.blue1, root.blue1)
            readonly property color tabFillActiveHover: root.c(root.blue2, root.blue2)
            readonly property color tabFill: root.c(root.transparent, root.transparent)
            readonly property color tabFillHover: root.c(root.white_08, root.black_06)
            readonly property color tabIconPrimary: root.c(root.white_85, root.black_75)
            readonly property color tabIconSecondary: root.c(root.white_50, root.black_50)
            readonly property color tabIconWhite: root.c(root.white_100, root.white_100)
            readonly property color tabTextWhitePrimary: root.c(root.white_100, root.white_100)
            readonly property color tabTextWhiteSecondary: root.c(root.white_85, root.white_85)
            readonly property color tabTextPrimary: root.c(root.white_85, root.black_75)
            readonly property color tabTextSecondary: root.c(root.white_50, root.black_50)
        }
        readonly property QtObject panel: QtObject {
            readonly property color divederStroke: root.c(root.white_12, root.black_12)
            readonly property color iconPrimary: root.c(root.white_85, root.black_75)
            readonly property color iconDisabled: root.c(root.white_20, root.black_20)
            readonly property color textPrimary: root.c(root.white_85, root.black_75)
            readonly property color textSecondary: root.c(root.white_50, root.black_50)
            readonly property color textDisabled: root.c(root.white_20, root.black_20)
            readonly property color strokeBorder: root.c(root.white_12, root.black_12)
        }
    }
    readonly property QtObject menuControl: QtObject {
        readonly property QtObject background: QtObject {
            readonly property color first: root.c(root.gray_1A1A1A, root.gray_EDEDED)
            readonly property color second: root.c(root.white_035, root.white_73)
        }
        readonly property color border: root.c(root.white_12, root.black_13)
    }
    readonly property QtObject menuItem: QtObject {
        readonly property QtObject background: QtObject {
            readonly property color main: root.c(root.transparent, root.transparent)
            readonly property color hovered: root.c(root.white_08, root.black_06)
        }
        readonly property QtObject foreground: QtObject {
            readonly property color primary: root.c(root.white_85, root.black_75)
            readonly property color secondary: root.c(root.white_50, root.black_50)
            readonly property color disabled: root.c(root.white_20, root.black_20)
        }
    }
    readonly property QtObject popup: QtObject {
        readonly property QtObject background: QtObject {
            readonly property color first: root.c(root.gray_1A1A1A, root.gray_EDEDED)
            readonly property color second: root.c(root.white_035, root.white_73)
        }
        readonly property color border: root.c(root.white_12, root.black_13)
        readonly property color blackout: root.c(root.black_20, root.black_08)
    }
    readonly property QtObject progressBar: QtObject {
        readonly property QtObject background: QtObject {
            readonly property color gray: root.c(root.white_12, root.black_08)
            readonly property color blue: root.c(root.blue_transparency, root.blue_transparency)
        }
        readonly property QtObject foreground: QtObject {
            readonly property color green: root.c(root.green1, root.green2)
            readonly property color blue: root.c(root.blue1, root.blue2)
        }
    }
    readonly property QtObject radioButton: QtObject {
        readonly property QtObject background: QtObject {
            readonly property QtObject blue: QtObject {
                readonly property color main: root.c(root.blue1, root.blue1)
                readonly property color hover: root.c(root.blue2, root.blue2)
                readonly property color disabled: root.c(root.white_04, root.black_20)
            }
            readonly property QtObject gray: QtObject {
                readonly property color main: root.c(root.white_04, root.white_100)
                readonly property color hover: root.c(root.white_09, root.black_08)
                readonly property color disabled: root.c(root.white_04, root.white_100)
            }
        }
        readonly property color border: root.c(root.white_20, root.black_20)
        readonly property QtObject foreground: QtObject {
            readonly property color primary: root.c(root.white_85, root.black_75)
            readonly property color disabled: root.c(root.white_20, root.black_20)
            readonly property color white: root.c(root.white_100, root.white_100)
        }
    }
    readonly property QtObject roundButton: QtObject {
        readonly property QtObject background: QtObject {
            readonly property color main: root.c(root.white_16, root.white_100)
            readonly property color hovered: root.c(root.white_20, root.gray_F2F2F2)
            readonly property color disabled: root.c(root.white_04, root.black_04)
        }
        readonly property QtObject foreground: QtObject {
            readonly property color primary: root.c(root.white_85, root.black_75)
            readonly property color secondary: root.c(root.white_50, root.black_50)
            readonly property color disabled: root.c(root.white_20, root.black_20)
        }
    }
    readonly property QtObject scheme: QtObject {
        readonly property QtObject foreground: QtObject {
            readonly property color green: root.c(root.green1, root.green2)
            readonly property color tertiary: root.c(root.white_30, root.black_30)
            readonly property color primary: root.c(root.white_85, root.black_75)
            readonly property color disabled: root.c(root.white_20, root.black_20)
        }
    }
    readonly property QtObject scroll: QtObject {
        readonly property color fill: root.c(root.white_25, root.black_25)
    }
    readonly property QtObject search: QtObject {
        readonly property color borderStroke: root.c(root.white_12, root.black_12)
        readonly property color borderStrokeBlue: root.c(root.blue1, root.blue2)
        readonly property color fill: root.c(root.white_06, root.white_100)
        readonly property color iconPrimary: root.c(root.white_85, root.black_75)
        readonly property color iconSecondary: root.c(root.white_50, root.black_50)
        readonly property color textPrimary: root.c(root.white_85, root.black_75)
        readonly property color textSecondary: root.c(root.white_50, root.black_50)
        readonly property color tooltipText: root.c(root.white_06, root.white_100)
    }
    readonly property QtObject segmentSwitch: QtObject {
        readonly property QtObject actionButton: QtObject {
            readonly property QtObject background: QtObject {
                readonly property QtObject active: QtObject {
                    readonly property color main: root.c(root.white_16, root.white_100)
                    readonly property color hover: root.c(root.white_20, root.gray_F2F2F2)
                    readonly property color disabled: root.c(root.white_04, root.black_04)
                }
                readonly property QtObject inactive: QtObject {
                    readonly property color main: root.c(root.transparent, root.transparent)
                    readonly property color hover: root.c(root.white_08, root.black_06)
                    readonly property color disabled: root.c(root.transparent, root.transparent)
                }
            }
            readonly property QtObject foreground: QtObject {
                readonly property color primary: root.c(root.white_85, root.black_75)
                readonly property color white: root.c(root.white_100, root.white_100)
                readonly property color disabled: root.c(root.white_20, root.black_20)
            }
        }
        readonly property color background: root.c(root.white_06, root.black_06)
        readonly property color border: root.c(root.white_12, root.black_12)
        readonly property color separator: root.c(root.white_12, root.black_12)
    }
    readonly property QtObject spinbox: QtObject {
        readonly property QtObject background: QtObject {
            readonly property color main: root.c(root.white_06, root.white_100)
            readonly property color hovered: root.c(root.white_08, root.black_06)
            readonly property color disabled: root.c(root.white_04, root.black_04)
        }
        readonly property color border: root.c(root.white_12, root.black_12)
        readonly property QtObject foreground: QtObject {
            readonly property color primary: root.c(root.white_85, root.black_75)
            readonly property color secondary: root.c(root.white_50, root.black_50)
            readonly property color disabled: root.c(root.white_20, root.black_20)
            readonly property color selection: root.c(root.blue_transparency, root.blue_transparency)
        }
    }
    readonly property QtObject splitView: QtObject {
        readonly property color main: root.c(root.white_12, root.black_12)
        readonly property color hover: root.c(root.blue1, root.blue2)
    }
    readonly property QtObject status: QtObject {
        readonly property color gray: root.c(root.white_30, root.black_30)
        readonly property color red: root.c(root.light_red, root.light_red2)
        readonly property color yellow: root.c(root.yellow, root.yellow)
        readonly property color green: root.c(root.green1, root.green2)
        readonly property color blue: root.c(root.blue1, root.blue1)
    }
    readonly property QtObject switchBox: QtObject {
        readonly property QtObject background: QtObject {
            readonly property QtObject blue: QtObject {
                readonly property color main: root.c(root.blue1, root.blue1)
                readonly property color hover: root.c(root.blue2, root.blue2)
                readonly property color disabled: root.c(root.white_04, root.black_20)
            }
            readonly property QtObject gray: QtObject {
                readonly property color main: root.c(root.white_16, root.black_10)
                readonly property color hover: root.c(root.white_20, root.black_17)
                readonly property color disabled: root.c(root.white_04, root.black_04)
            }
            readonly property QtObject green: QtObject {
                readonly property color main: root.c(root.green1, root.green2)
                readonly property color hover: root.c(root.green2, root.green1)
                readonly property color disabled: root.c(root.white_04, root.black_20)
            }
        }
        readonly property color border: root.c(root.white_12, root.black_12)
        readonly property QtObject foreground: QtObject {
            readonly property color circleIconDefault: root.c(root.white_100, root.white_100)
            readonly property color circleIconDisabled: root.c(root.white_20, root.white_100)
            readonly property color textPrimary: root.c(root.white_85, root.black_75)
            readonly property color textDisabled: root.c(root.white_20, root.black_20)
        }
    }
    readonly property QtObject tabButton: QtObject {
        readonly property QtObject background: QtObject {
            readonly property color active: root.c(root.white_16, root.white_100)
            readonly property color inactive: root.c(root.transparent, root.transparent)
        }
        readonly property color primary: root.c(root.white_85, root.black_75)
        readonly property color secondary: root.c(root.white_50, root.black_50)
        readonly property color disabled: root.c(root.white_20, root.black_20)
    }
    readonly property QtObject table: QtObject {
        readonly property color textPrimary: root.c(root.white_85, root.black_75)
        readonly property color textSecondary: root.c(root.white_50, root.black_50)
        readonly property color textDisabled: root.c(root.white_20, root.black_20)
        readonly property color strokeSeparatorDefault: root.c(root.white_12, root.black_12)
        readonly property color strokeSeparatorHover: root.c(root.white_20, root.black_20)
        readonly property color fill: root.c(root.white_035, root.gray_FAFAFA)
        readonly property color iconPrimary: root.c(root.white_85, root.black_75)
        readonly property color iconSecondary: root.c(root.white_50, root.black_50)
        readonly property color iconTertiary: root.c(root.white_30, root.black_30)
        readonly property color indicatorFill: root.c(root.blue1, root.blue2)
        readonly property color groupEditFillBlur: root.c(root.gray_282828_90, root.gray_FAFAFA_80)
        readonly property color fillBlue: root.c(root.blue1, root.blue2)
        readonly property color blue: root.c(root.blue1, root.blue2)
    }
    readonly property QtObject textButton: QtObject {
        readonly property QtObject foreground: QtObject {
            readonly property color primary: root.c(root.white_85, root.black_75)
            readonly property color secondary: root.c(root.white_50, root.black_50)
            readonly property color disabled: root.c(root.white_20, root.black_20)
        }
    }
    readonly property QtObject textField: QtObject {
        readonly property QtObject background: QtObject {
            readonly property color main: root.c(root.white_06, root.white_100)
            readonly property color hovered: root.c(root.white_08, root.black_06)
            readonly property color disabled: root.c(root.white_04, root.black_04)
        }
        readonly property QtObject border: QtObject {
            readonly property color noFocus: root.c(root.white_12, root.black_12)
            readonly property color activeFocus: root.c(root.blue1, root.blue1)
        }
        readonly property QtObject foreground: QtObject {
            readonly property color primary: root.c(root.white_85, root.black_75)
            readonly property color secondary: root.c(root.white_50, root.black_50)
            readonly property color disabled: root.c(root.white_20, root.black_20)
        }
        readonly property color selection: root.c(root.blue_transparency, root.blue_transparency)
    }
    readonly property QtObject toolbutton: QtObject {
        readonly property QtObject background: QtObject {
            readonly property color hover: root.c(root.white_08, root.black_06)
            readonly property color checked: root.c(root.white_16, root.black_10)
            readonly property color disabled: root.c(root.transparent, root.transparent)
        }
        readonly property QtObject foreground: QtObject {
            readonly property color primary: root.c(root.white_85, root.black_75)
            readonly property color secondary: root.c(root.white_50, root.black_50)
            readonly property color checked: root.c(root.blue1, root.blue2)
            readonly property color disabled: root.c(root.white_20, root.black_20)
        }
    }
    readonly property QtObject tooltip: QtObject {
        readonly property color surfaceFillBlur: root.c(root.gray_282828_90, root.gray_FAFAFA_80)
        readonly property color textPrimary: root.c(root.white_85, root.black_75)
        readonly property color textSecondary: root.c(root.white_50, root.black_50)
        readonly property color fill: root.c(root.gray_282828, root.gray_FAFAFA)
        readonly property color strokeBorder: root.c(root.white_12, root.black_13)
    }
    readonly property QtObject window: QtObject {
        readonly property color fillPrimary: root.c(root.gray_1A1A1A, root.gray_EDEDED)
        readonly property color fillSecondary: root.c(root.white_035, root.gray_FAFAFA)
        readonly property color fillSecondaryBlur: root.c(root.gray_282828_90, root.gray_FAFAFA_80)
    }
    readonly property QtObject windowPopup: QtObject {
        readonly property color fillSurfacePrimary: root.c(root.gray_1A1A1A, root.gray_EDEDED)
        readonly property color fillSurfaceSecondary: root.c(root.white_035, root.white_73)
        readonly property color fillSurfacePrimaryBlur: root.c(root.gray_282828_90, root.gray_FAFAFA_80)
        readonly property color fillSurfaceNext: root.c(root.white_06, root.white_100)
        readonly property color fillSurfaceTertiary: root.c(root.white_08, root.black_04)
        readonly property color strokeBorderOutside: root.c(root.black_30, root.black_13)
        readonly property color strokeBorderInside: root.c(root.white_12, root.white_60)
        readonly property color strokeSeparator: root.c(root.white_12, root.black_12)
        readonly property color strokeDivider: root.c(root.white_12, root.black_12)
        readonly property color textPrimary: root.c(root.white_85, root.black_75)
        readonly property color textSecondary: root.c(root.white_50, root.black_50)
        readonly property color textDisabled: root.c(root.white_20, root.black_20)
        readonly property color cursor: root.c(root.white_85, root.black_75)
        readonly property color blackout: root.c(root.black_50, root.black_20)
    }
    readonly property color menuSeparator: root.c(root.white_12, root.black_12)
}
