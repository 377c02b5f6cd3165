// Position-and-colour material of line-shaped content (trace chunks, curves, grid lines).
#pragma once

#include <dud/charts/vertexcolormaterial.h>

namespace Charts {

class PLOTKIT_EXPORT LineMaterialShader : public VertexColorMaterialShader
{
public:
    LineMaterialShader();
};

class PLOTKIT_EXPORT LineMaterial : public VertexColorMaterial
{
public:
    QSGMaterialType* type() const override;
    QSGMaterialShader* createShader(QSGRendererInterface::RenderMode renderMode) const override;
};

} // namespace Charts
