// The marker types that QML reads (module "dud.core"); only the glyphs' position calculator is
// created from QML.
#pragma once

namespace dud::core {

void registerMarkersQmlTypes();

} // namespace dud::core
