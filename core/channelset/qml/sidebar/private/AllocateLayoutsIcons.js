// The channel counts and layouts that the allocation popups offer, with their icons.
.pragma library
.import dud.layouts 1.0 as Layouts

const layouts = [
    { value: 1, icon: "Allocate_1.svg", layoutType: Layouts.LayoutConstants.Single },
    { value: 2, icon: "Allocate_2h.svg", layoutType: Layouts.LayoutConstants.Horizontal2 },
    { value: 2, icon: "Allocate_2v.svg", layoutType: Layouts.LayoutConstants.Vertical2 },
    { value: 3, icon: "Allocate_3h.svg", layoutType: Layouts.LayoutConstants.Horizontal3 },
    { value: 3, icon: "Allocate_3v.svg", layoutType: Layouts.LayoutConstants.Vertical3 },
    { value: 3, icon: "Allocate_3mixed.svg", layoutType: Layouts.LayoutConstants.Mixed1Top2Bottom },
    { value: 4, icon: "Allocate_4h.svg", layoutType: Layouts.LayoutConstants.Horizontal4 },
    { value: 4, icon: "Allocate_4_2x2.svg", layoutType: Layouts.LayoutConstants.Grid2x2 },
    { value: 6, icon: "Allocate_6_2x3.svg", layoutType: Layouts.LayoutConstants.Grid2x3 },
    { value: 6, icon: "Allocate_6_3x2.svg", layoutType: Layouts.LayoutConstants.Grid3x2 },
    { value: 8, icon: "Allocate_8_2x4.svg", layoutType: Layouts.LayoutConstants.Grid2x4 },
    { value: 8, icon: "Allocate_8_4x2.svg", layoutType: Layouts.LayoutConstants.Grid4x2 },
    { value: 9, icon: "Allocate_9.svg", layoutType: Layouts.LayoutConstants.Grid3x3 },
    { value: 12, icon: "Allocate_12_3x4.svg", layoutType: Layouts.LayoutConstants.Grid3x4 },
    { value: 12, icon: "Allocate_12_4x3.svg", layoutType: Layouts.LayoutConstants.Grid4x3 },
    { value: 16, icon: "Allocate_16.svg", layoutType: Layouts.LayoutConstants.Grid4x4 }
]
