#version 440
// The image's coverage in one colour: rgb of the colour times the image's alpha.
layout(location = 0) in vec2 coord;
layout(location = 0) out vec4 fragColor;
layout(std140, binding = 0) uniform buf {
    mat4 qt_Matrix;
    float qt_Opacity;
    vec4 color;
};
layout(binding = 1) uniform sampler2D source;
void main()
{
    float alpha = texture(source, coord).a;
    fragColor = vec4(color.rgb * alpha, alpha) * qt_Opacity;
}
