// Every public type of the modules can be created with its defaults.
import QtQuick
import QtTest

Item {
    id: page
    width: 600
    height: 400

    TestCase {
        name: "Smoke"
        when: windowShown

        function test_create_data() {
            const list = [
                ["dud.coreutils", "Debouncer", ""],
                ["dud.coreutils", "ModelContentWatcher", "model: []; valueRole: 'value'"],
                ["dud.layouts", "FlexGridLayout", ""],
                ["dud.layouts", "ColumnWithSeparators", "separatorComponent: Component { Rectangle {} }"],
                ["dud.layouts", "FlexSpacedGrid", ""],
                ["dud.layouts", "UniformRowLayout", ""],
                ["dud.layouts", "HorizontalSpacer", ""],
                ["dud.layouts", "VerticalSpacer", ""],
                ["dud.panels", "AdaptiveRowPanel", ""],
                ["dud.panels", "AdaptiveRowItem", ""],
                ["dud.shortcuts", "ShortcutWithDescription", "description: 'x'"],
                ["dud.images", "SimpleSvg", ""],
                ["dud.components", "IntSpinBox", ""],
                ["dud.components", "UnitSpinBox", ""],
                ["dud.components", "ContextualUnitSpinBox", ""],
                ["dud.components", "FlatIntSpinBox", ""],
                ["dud.components", "FlatUnitSpinBox", ""],
                ["dud.components", "PopupRowUnitSpinBox", ""],
                ["dud.components", "StepSettingPopup", ""],
                ["dud.components", "GridSelectorPopup", ""],
                ["dud.components", "ValueBoundComboBox", ""],
                ["dud.components", "ChannelSelector", "controller: null"],
                ["dud.components", "ActiveChannelSelector", "controller: null"],
                ["dud.components", "TraceSelector", "controller: null"],
                ["dud.components", "MarkerSelector", "collection: null"],
                ["dud.components", "ArrowSwitch", ""],
                ["dud.components", "FlatArrowSwitch", ""],
                ["dud.components", "SegmentSwitch", ""],
                ["dud.components", "BoolSegmentSwitch", ""],
                ["dud.components", "EnumSegmentSwitch", ""],
                ["dud.components", "FlatComboBox", ""],
                ["dud.components", "UnitComboBox", ""],
                ["dud.components", "UnitLabel", ""],
                ["dud.components", "ElideLabel", ""],
                ["dud.components", "StatusLabel", ""],
                ["dud.components", "VnaConnectionStatusLabel", "connectionState: 0"],
                ["dud.components", "StatusLine", ""],
                ["dud.components", "SortIndicator", ""],
                ["dud.components", "TextButton", ""],
                ["dud.components", "Splitter", ""],
                ["dud.components", "DecoratedDropArea", ""],
                ["dud.components", "PluginContainer", "source: ''"],
                ["dud.components", "FileChooser", ""],
                ["dud.components", "RunIndicator", ""],
                ["dud.components", "ShimmerEffect", "source: Rectangle { layer.enabled: true }"],
                ["dud.components", "SelectiveComboBox", ""],
                ["dud.components", "StyledWindow", ""],
                ["dud.components", "PopupRowSearchBox", ""],
                ["dud.components", "ColorPickerPopup", "trace: null"],
                ["dud.components", "ColorGrid", "model: ['red', 'white']; colorIndex: 0"],
                ["dud.components", "MovablePopup", ""],
                ["dud.components", "OverlayClamper", ""],
                ["dud.components", "DialogPopup", ""],
                ["dud.components", "DialogLoader", ""],
                ["dud.components", "BasePopup", ""],
                ["dud.components", "ConfirmationDialog", ""],
                ["dud.components", "DestructiveDialog", ""],
                ["dud.components", "MessageDialog", ""],
                ["dud.components", "ProgressDialog", ""],
                ["dud.components", "ContentPage", ""],
                ["dud.components", "SearchField", ""],
                ["dud.components", "PopupRowComboBox", ""],
                ["dud.components.impl", "PopupHeader", ""],
                ["dud.components.impl", "SearchBox", ""],
                ["dud.components.form", "BaseRow", ""],
                ["dud.components.form", "LabeledRow", ""],
                ["dud.components.form", "AlignedRow", ""],
                ["dud.components.form", "Title", ""],
                ["dud.components.form", "Subtitle", ""],
                ["dud.components.form", "Separator", ""],
                ["dud.components.form", "TitledCard", ""],
                ["dud.components.form", "InsetTitledFrame", ""],
                ["dud.components.pages", "StackPage", ""],
                ["dud.components.pages", "StackPageElement", "title: 'x'"],
                ["dud.components.contextmenu", "Menu", ""],
                ["dud.components.contextmenu", "MenuItem", ""],
                ["dud.components.contextmenu", "MenuSeparator", ""],
                ["dud.components.contextmenu", "MenuItemWithShortcut", ""],
                ["dud.menu", "Menu", ""],
                ["dud.menu", "MenuButton", ""],
                ["dud.menu", "MainMenu", ""],
                ["dud.menu", "MenuBar", ""],
                ["dud.menu", "MenuPage", ""],
                ["dud.menu", "MenuItem", ""],
                ["dud.menu", "Separator", ""],
                ["dud.menu", "MenuRootLayout", ""],
                ["dud.menu", "CollapsableGroupBox", ""],
                ["dud.menu", "MenuCollapsableGroupBox", ""],
                ["dud.menu", "MenuGroupBox", ""],
                ["dud.menu", "MenuRowLayout", ""],
                ["dud.menu", "MenuGridLayout", ""],
                ["dud.menu", "RangeSelector", "start: 0; stop: 1; center: 0.5; span: 1; unitType: 0"],
                ["dud.tables", "BaseTable", ""],
                ["dud.tables", "TableColumn", ""],
                ["dud.tables", "SortableTableColumn", "sortModel: null"],
                ["dud.tables", "TableRowColorResolver", ""],
                ["dud.tables", "TableStyle", ""],
                ["dud.tables", "CellLabel", ""],
                ["dud.tables", "HeaderLabel", ""],
                ["dud.tables", "UnitCellLabel", ""],
                ["dud.tables", "TableSplitter", ""],
                ["dud.tabs", "TabView", ""],
                ["dud.tabs", "TabPage", ""]
            ]
            return list.map(entry => ({ tag: entry[0] + "." + entry[1], module: entry[0], type: entry[1],
                                         properties: entry[2] }))
        }

        function test_create(data) {
            const text = "import QtQuick\nimport " + data.module + " as M\nM." + data.type + " { " + data.properties + " }\n"
            const object = Qt.createQmlObject(text, page, data.tag)
            verify(object, data.tag)
            object.destroy()
        }
    }
}
