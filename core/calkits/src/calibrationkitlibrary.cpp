#include <dud/core/calkits/calibrationkitlibrary.h>

namespace dud::core {

CalibrationKitLibrary::CalibrationKitLibrary(ConnectorCollection* connectors, QObject* parent)
    : QObject(parent)
    , m_connectors(connectors)
    , m_kits(std::make_unique<CalibrationKitCollection>())
{}

CalibrationKitLibrary::~CalibrationKitLibrary() = default;

} // namespace dud::core
