#include <dud/charts/smoothcolormaterial.h>

#include <cstring>

namespace Charts {

SmoothColorMaterialShader::SmoothColorMaterialShader()
{
    setShaderFileName(VertexStage, QStringLiteral(":/Charts/resources/shaders/qt6_smoothcolor.vert.qsb"));
    setShaderFileName(FragmentStage, QStringLiteral(":/Charts/resources/shaders/qt6_smoothcolor.frag.qsb"));
}

bool SmoothColorMaterialShader::updateUniformData(RenderState& state, QSGMaterial*, QSGMaterial* oldMaterial)
{
    bool changed = false;
    QByteArray* buffer = state.uniformData();
    if (state.isMatrixDirty()) {
        const QMatrix4x4 matrix = state.combinedMatrix();
        std::memcpy(buffer->data(), matrix.constData(), 64);
        changed = true;
    }
    if (state.isOpacityDirty()) {
        const float opacity = state.opacity();
        std::memcpy(buffer->data() + 64, &opacity, 4);
        changed = true;
    }
    if (!oldMaterial) {
        // Half a pixel in clip units needs the size of one pixel: the first node of a batch sets it.
        const QRect viewport = state.viewportRect();
        const float pixelSize[2] = {2.f / float(viewport.width()), 2.f / float(viewport.height())};
        std::memcpy(buffer->data() + 72, pixelSize, 8);
        changed = true;
    }
    return changed;
}

SmoothColorMaterial::SmoothColorMaterial()
{
    setFlag(Blending | RequiresFullMatrixExceptTranslate);
}

QSGMaterialType* SmoothColorMaterial::type() const
{
    static QSGMaterialType type;
    return &type;
}

QSGMaterialShader* SmoothColorMaterial::createShader(QSGRendererInterface::RenderMode) const
{
    return new SmoothColorMaterialShader;
}

int SmoothColorMaterial::compare(const QSGMaterial*) const
{
    return 0;
}

} // namespace Charts
