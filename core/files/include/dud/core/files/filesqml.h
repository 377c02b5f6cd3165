// The file managers' types in the QML module "dud.core".
#pragma once

namespace dud::core {

void registerFilesQmlTypes();

} // namespace dud::core
