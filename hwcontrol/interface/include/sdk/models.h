// Model constants of every device the SDK knows, and the model groups of the families.
#pragma once

#include <sdk/model.h>

#include <vector>

namespace sdk::models {

extern const Model hbAll;
// Ravuvi
extern const Model hb6382, hb3725, hb4531, hb9352, hb9146, hb7513, hb6814, hb3167, hb8157, hb2693, hb6248,
    hb1836;
// Pelvar
extern const Model hb7293, hb9382, tyc7293, tyc5471, tyc8725, tyc9253, nolt5471, nolt8725, nolt9253;
// ZE3146
extern const Model lof3146_4, lof3146_6, lof3146_8, lof3146_10, lof3146_12, lof3146_14, lof3146_16;
extern const Model lof3804, lof3806, lof3808, lof3810, lof3812, lof3814, lof3816;
// Reflectometers
extern const Model zuvi2, zuvi73, zek29, zek703, zuvi486d, zek625, zuvi371;
// QA
extern const Model qa2857, vi4817;
// FY
extern const Model gok3168, tav8623, jom7364, jom4817, kesh7364, kesh4817, kesh3168, kesh8725, olp7364;
// Automatic calibration modules
extern const Model acm7846, acm1359, acm6723, acm8491, acm5618, acm9634, acm3571, acm7362, acm5914, acm4815,
    acm6157, acm1749, acmd1359, ozd4698, acm1975;
// Low-noise amplifier units
extern const Model amp38pvh, amp81pvh;

extern const std::vector<Model> ravuviModels;
extern const std::vector<Model> ravuviModels2;
extern const std::vector<Model> pelvarModels;
extern const std::vector<Model> ze3146Models;
extern const std::vector<Model> ux38Models;
extern const std::vector<Model> ze3146AllModels;
extern const std::vector<Model> reflectometerModels;
extern const std::vector<Model> qaModels;
extern const std::vector<Model> fyModels;

// Every analyzer code in the order the constants are built.
const std::vector<Model>& analyzerModels();

} // namespace sdk::models
