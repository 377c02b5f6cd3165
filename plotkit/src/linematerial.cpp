#include <dud/charts/linematerial.h>

#include <cstring>

namespace Charts {

LineMaterialShader::LineMaterialShader()
{
    setShaderFileName(VertexStage, QStringLiteral(":/Charts/resources/shaders/qt6_line.vert.qsb"));
    setShaderFileName(FragmentStage, QStringLiteral(":/Charts/resources/shaders/qt6_line.frag.qsb"));
}

bool LineMaterialShader::updateUniformData(RenderState& state, QSGMaterial*, QSGMaterial*)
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
    return changed;
}

LineMaterial::LineMaterial()
{
    setFlag(Blending | RequiresFullMatrixExceptTranslate);
}

QSGMaterialType* LineMaterial::type() const
{
    static QSGMaterialType type;
    return &type;
}

QSGMaterialShader* LineMaterial::createShader(QSGRendererInterface::RenderMode) const
{
    return new LineMaterialShader;
}

int LineMaterial::compare(const QSGMaterial*) const
{
    return 0;
}

} // namespace Charts
