/*
 * Connects the smooth colour material to its shaders and supplies the pixel size they need on top
 * of the uniforms written by the base class.
 */
#include <dud/charts/smoothcolormaterial.h>

#include <cstring>

namespace Charts {

SmoothColorMaterialShader::SmoothColorMaterialShader()
    : VertexColorMaterialShader(QStringLiteral(":/Charts/resources/shaders/qt6_smoothcolor.vert.qsb"),
                                QStringLiteral(":/Charts/resources/shaders/qt6_smoothcolor.frag.qsb"))
{}

bool SmoothColorMaterialShader::updateUniformData(RenderState& state, QSGMaterial* newMaterial,
                                                  QSGMaterial* oldMaterial)
{
    bool changed = VertexColorMaterialShader::updateUniformData(state, newMaterial, oldMaterial);
    if (!oldMaterial) {
        // Half a pixel in clip units needs the size of one pixel: the first node of a batch sets it.
        const QRect viewport = state.viewportRect();
        // Clip space is 2 units wide and high, so a viewport 800 pixels wide gives 2 / 800 =
        // 0.0025 per pixel.
        const float pixelSize[2] = {2.f / float(viewport.width()), 2.f / float(viewport.height())};
        // The offset and the two packed floats must match the uniform block in the shader files.
        std::memcpy(state.uniformData()->data() + 72, pixelSize, 8);
        changed = true;
    }
    return changed;
}

QSGMaterialType* SmoothColorMaterial::type() const
{
    // Shared by all instances, so that the renderer can group their nodes under one shader.
    static QSGMaterialType type;
    return &type;
}

QSGMaterialShader* SmoothColorMaterial::createShader(QSGRendererInterface::RenderMode) const
{
    return new SmoothColorMaterialShader;
}

} // namespace Charts
