// Position-and-colour material of line-shaped content (trace chunks, curves, grid lines).
#pragma once

#include <dud/charts/plotkit_global.h>

#include <QSGMaterial>
#include <QSGMaterialShader>

namespace Charts {

class PLOTKIT_EXPORT LineMaterialShader : public QSGMaterialShader
{
public:
    LineMaterialShader();
    bool updateUniformData(RenderState& state, QSGMaterial* newMaterial, QSGMaterial* oldMaterial) override;
};

class PLOTKIT_EXPORT LineMaterial : public QSGMaterial
{
public:
    LineMaterial();
    QSGMaterialType* type() const override;
    QSGMaterialShader* createShader(QSGRendererInterface::RenderMode renderMode) const override;
    // Colours are per vertex, so every two instances can share a batch.
    int compare(const QSGMaterial* other) const override;
};

} // namespace Charts
