// The smooth-colour scheme in the older GLSL dialect, kept for reference beside the 4.40
// source that the shader packs are built from.
attribute highp vec4 vertex;
attribute lowp vec4 vertexColor;
attribute highp vec2 vertexOffset;

uniform highp mat4 matrix;
uniform lowp float opacity;
uniform highp vec2 pixelSize;

varying lowp vec4 color;

highp vec4 pushed(highp vec4 pos, highp vec4 delta)
{
    highp vec2 dir = delta.xy * pos.w - pos.xy * delta.w;
    highp vec2 m = 0.5 * pixelSize * normalize(dir / pixelSize);
    dir -= m * delta.w * pos.w;
    highp float numerator = dot(dir, m * pos.w * pos.w);
    highp float s = numerator < 0.0 ? 1.0 : min(1.0, numerator / dot(dir, dir));
    return pos + s * delta;
}

void main()
{
    highp vec4 pos = matrix * vertex;
    if (vertexOffset.x != 0.0)
        pos = pushed(pos, matrix[0] * vertexOffset.x);
    if (vertexOffset.y != 0.0)
        pos = pushed(pos, matrix[1] * vertexOffset.y);
    gl_Position = pos;
    color = vertexColor * opacity;
}
