/*
 * Connects the line material to its vertex and fragment shaders.
 */
#include <dud/charts/linematerial.h>

namespace Charts {

LineMaterialShader::LineMaterialShader()
    : VertexColorMaterialShader(QStringLiteral(":/Charts/resources/shaders/qt6_line.vert.qsb"),
                                QStringLiteral(":/Charts/resources/shaders/qt6_line.frag.qsb"))
{}

QSGMaterialType* LineMaterial::type() const
{
    // One static object shared by all instances: its address is how the scene graph recognises
    // materials that use the same shader.
    static QSGMaterialType type;
    return &type;
}

QSGMaterialShader* LineMaterial::createShader(QSGRendererInterface::RenderMode) const
{
    return new LineMaterialShader;
}

} // namespace Charts
