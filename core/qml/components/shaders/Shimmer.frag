#version 440
// A bright band at progress across the source, the rest dimmed to baseAlpha, by activeAmount.
layout(location = 0) in vec2 coord;
layout(location = 0) out vec4 fragColor;
layout(std140, binding = 0) uniform buf {
    mat4 qt_Matrix;
    float qt_Opacity;
    float progress;
    float bandWidth;
    float baseAlpha;
    float activeAmount;
};
layout(binding = 1) uniform sampler2D source;
void main()
{
    float band = max(0.0, 1.0 - abs(coord.x - progress) / bandWidth);
    float level = baseAlpha + (1.0 - baseAlpha) * band;
    float factor = 1.0 + (level - 1.0) * activeAmount;
    fragColor = texture(source, coord) * factor * qt_Opacity;
}
