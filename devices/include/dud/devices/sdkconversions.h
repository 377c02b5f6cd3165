// Conversions between the device layer's values and the SDK's that the service controls use.
#pragma once

#include <netcalc/calibration/errorterms.h>

#include <sdk/errorterms.h>
#include <sdk/model.h>

#include <QString>

namespace dud::devices {

// The same port count, length and present terms; absent terms stay absent.
sdk::corrections::ErrorTerms errorTermsToSdk(const dud::vna::ErrorTerms& terms);
dud::vna::ErrorTerms errorTermsFromSdk(const sdk::corrections::ErrorTerms& terms);
// The model's display name from the model table; the model code when the table has none.
QString prettyModelName(sdk::Model model);

} // namespace dud::devices
