// The limits of every analyzer model the bench can emulate, as the model table gives them for the record an
// emulated instrument of the model presents (the model's latest hardware revision, the first such record of
// the table where two share it): the frequency range in hertz, the power range in dBm, and the fixed levels of
// the models whose source has only those. Typed from the table, so that a test compares what the program and
// the emulated instruments do with the table itself, never with a figure taken from the code under test.
#pragma once

#include <vector>

namespace dud::test {

struct ModelRecordLimits
{
    const char* model;
    double minFrequency;
    double maxFrequency;
    double minPower;
    double maxPower;
    std::vector<double> levels = {}; // empty: any power of the range
};

inline const std::vector<ModelRecordLimits>& emulatedModelRecords()
{
    static const std::vector<ModelRecordLimits> records{
        // Ravuvi: from 100 kHz, down to -60 dBm.
        {"hb6382", 100e3, 9e9, -60, 15},
        {"hb3725", 100e3, 9e9, -60, 15},
        {"hb4531", 100e3, 9e9, -60, 15},
        {"hb8157", 100e3, 9e9, -60, 15},
        {"hb9146", 100e3, 20e9, -60, 10},
        {"hb6814", 100e3, 20e9, -60, 10},
        {"hb2693", 100e3, 20e9, -60, 10},
        {"hb9352", 100e3, 9e9, -60, 15},
        {"hb6248", 100e3, 9e9, -60, 15},
        {"hb7513", 100e3, 20e9, -60, 10},
        {"hb3167", 100e3, 20e9, -60, 10},
        {"hb1836", 100e3, 20e9, -60, 10},
        // Pelvar, first group (-50 to 10 dBm) and second group (-50 to 5 dBm).
        {"hb9382", 100e3, 4e9, -50, 10},
        {"hb7293", 100e3, 18e9, -50, 10},
        {"tyc7293", 300e3, 18e9, -50, 10},
        {"tyc5471", 100e3, 9e9, -50, 5},
        {"tyc8725", 100e3, 6.5e9, -50, 5},
        {"tyc9253", 100e3, 4.5e9, -50, 5},
        {"nolt5471", 9e3, 9e9, -50, 5},
        {"nolt8725", 9e3, 6.5e9, -50, 5},
        {"nolt9253", 9e3, 4.5e9, -50, 5},
        // ZE3146 and UX: 300 kHz to 9 GHz, -50 to 10 dBm.
        {"lof3146_4", 300e3, 9e9, -50, 10},
        {"lof3146_6", 300e3, 9e9, -50, 10},
        {"lof3146_8", 300e3, 9e9, -50, 10},
        {"lof3146_10", 300e3, 9e9, -50, 10},
        {"lof3146_12", 300e3, 9e9, -50, 10},
        {"lof3146_14", 300e3, 9e9, -50, 10},
        {"lof3146_16", 300e3, 9e9, -50, 10},
        {"lof3804", 300e3, 9e9, -50, 10},
        {"lof3806", 300e3, 9e9, -50, 10},
        {"lof3808", 300e3, 9e9, -50, 10},
        {"lof3810", 300e3, 9e9, -50, 10},
        {"lof3812", 300e3, 9e9, -50, 10},
        {"lof3814", 300e3, 9e9, -50, 10},
        {"lof3816", 300e3, 9e9, -50, 10},
        // Reflectometers and the VU371.
        {"zek29", 1e6, 6e9, -40, 0},
        {"zek625", 1e6, 18e9, -20, 5},
        {"zek703", 85e6, 14e9, -20, 3, {-20, 3}},
        {"zuvi486d", 85e6, 14e9, -20, 3, {-20, 3}},
        {"zuvi2", 1e6, 500e6, 0, 0, {0}},
        {"zuvi73", 1e6, 1e9, 0, 0, {0}},
        {"zuvi371", 10e6, 30e9, -40, 40},
        // QA family.
        {"vi4817", 150e3, 3.5e9, -100, 20},
        {"qa2857", 9e3, 1.3e9, -55, 3},
        // FY family.
        {"tav8623", 200e6, 5.5e9, -20, 10},
        {"gok3168", 200e6, 5.5e9, -30, 0},
        {"kesh7364", 50e6, 1.5e9, -25, 0},
        {"kesh4817", 50e6, 3.5e9, -25, 0},
        {"kesh3168", 50e6, 5.4e9, -25, 0},
        {"kesh8725", 50e6, 6.5e9, -30, 0},
        {"olp7364", 1e6, 1.5e9, -45, 5},
        {"jom7364", 50e6, 1.5e9, -25, 0},
        {"jom4817", 50e6, 3.5e9, -25, 0},
    };
    return records;
}

} // namespace dud::test
