// Smooth-colour material of arcs: fringe vertices get a one-pixel soft edge.
#pragma once

#include <dud/charts/vertexcolormaterial.h>

namespace Charts {

class PLOTKIT_EXPORT SmoothColorMaterialShader : public VertexColorMaterialShader
{
public:
    SmoothColorMaterialShader();
    // Also writes the size of one pixel in clip units (bytes 72-79).
    bool updateUniformData(RenderState& state, QSGMaterial* newMaterial, QSGMaterial* oldMaterial) override;
};

class PLOTKIT_EXPORT SmoothColorMaterial : public VertexColorMaterial
{
public:
    QSGMaterialType* type() const override;
    QSGMaterialShader* createShader(QSGRendererInterface::RenderMode renderMode) const override;
};

} // namespace Charts
