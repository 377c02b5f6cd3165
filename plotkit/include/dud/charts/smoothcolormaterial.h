// Smooth-colour material of arcs: fringe vertices get a one-pixel soft edge.
#pragma once

#include <dud/charts/plotkit_global.h>

#include <QSGMaterial>
#include <QSGMaterialShader>

namespace Charts {

class PLOTKIT_EXPORT SmoothColorMaterialShader : public QSGMaterialShader
{
public:
    SmoothColorMaterialShader();
    bool updateUniformData(RenderState& state, QSGMaterial* newMaterial, QSGMaterial* oldMaterial) override;
};

class PLOTKIT_EXPORT SmoothColorMaterial : public QSGMaterial
{
public:
    SmoothColorMaterial();
    QSGMaterialType* type() const override;
    QSGMaterialShader* createShader(QSGRendererInterface::RenderMode renderMode) const override;
    int compare(const QSGMaterial* other) const override;
};

} // namespace Charts
