// Meta-type registration of the enumerations that travel in signals and properties. The QML
// types themselves are registered by the generated qml_register_types_dud_charts(), which a
// static module-registration object hands to the QML engine when the library is loaded.
#include <dud/charts/span.h>
#include <dud/charts/tracedomain.h>
#include <dud/charts/xygrid.h>
#include <dud/charts/zoomdelegate.h>

#include <QMetaType>

namespace {

struct MetaTypeRegistration
{
    MetaTypeRegistration()
    {
        qRegisterMetaType<Charts::TraceDomain::TraceFormat>("Charts::TraceDomain::TraceFormat");
        qRegisterMetaType<Charts::XYGrid::GridLayoutMode>("Charts::XYGrid::GridLayoutMode");
        qRegisterMetaType<Charts::ZoomDelegate::ZoomType>("Charts::ZoomDelegate::ZoomType");
        qRegisterMetaType<Charts::Span>("Charts::Span");
    }
};

const MetaTypeRegistration registration;

} // namespace
