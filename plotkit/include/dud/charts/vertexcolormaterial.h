// What the per-vertex-colour materials share: the shader pair, the matrix and opacity uniforms,
// the flags and the comparison that lets every two nodes share a batch.
#pragma once

#include <dud/charts/plotkit_global.h>

#include <QSGMaterial>
#include <QSGMaterialShader>
#include <QString>

namespace Charts {

class PLOTKIT_EXPORT VertexColorMaterialShader : public QSGMaterialShader
{
public:
    // The resource paths of the vertex and fragment shader packs.
    VertexColorMaterialShader(const QString& vertexShader, const QString& fragmentShader);
    // Writes the combined matrix (bytes 0-63) and the opacity (bytes 64-67) when they changed.
    bool updateUniformData(RenderState& state, QSGMaterial* newMaterial, QSGMaterial* oldMaterial) override;
};

class PLOTKIT_EXPORT VertexColorMaterial : public QSGMaterial
{
public:
    VertexColorMaterial();
    // Colours are per vertex, so every two instances can share a batch.
    int compare(const QSGMaterial* other) const override;
};

} // namespace Charts
