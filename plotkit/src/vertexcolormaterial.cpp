/*
 * Supplies a Qt Quick scene graph material whose uniform buffer holds the matrix in bytes 0 to 63
 * and the opacity in bytes 64 to 67; the shaders must declare the same layout.
 */
#include <dud/charts/vertexcolormaterial.h>

#include <cstring>

namespace Charts {

VertexColorMaterialShader::VertexColorMaterialShader(const QString& vertexShader,
                                                     const QString& fragmentShader)
{
    setShaderFileName(VertexStage, vertexShader);
    setShaderFileName(FragmentStage, fragmentShader);
}

bool VertexColorMaterialShader::updateUniformData(RenderState& state, QSGMaterial*, QSGMaterial*)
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
    // True tells the renderer that the buffer contents changed.
    return changed;
}

VertexColorMaterial::VertexColorMaterial()
{
    setFlag(Blending | RequiresFullMatrixExceptTranslate);
}

int VertexColorMaterial::compare(const QSGMaterial*) const
{
    // Materials of this type count as equal, which lets their nodes be batched, so a per-instance
    // setting would need a real comparison here.
    return 0;
}

} // namespace Charts
