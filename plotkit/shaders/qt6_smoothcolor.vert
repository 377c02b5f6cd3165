#version 440

// Fringe vertices (offset not 0) move outward by about half a pixel on screen, whatever the
// zoom, which gives arcs a one-pixel soft edge.
layout(location = 0) in vec4 vertex;
layout(location = 1) in vec4 vertexColor;
layout(location = 2) in vec2 vertexOffset;

layout(location = 0) out vec4 color;

layout(std140, binding = 0) uniform buf {
    mat4 matrix;
    float opacity;
    vec2 pixelSize;
} ubuf;

vec4 pushed(vec4 pos, vec4 delta)
{
    vec2 dir = delta.xy * pos.w - pos.xy * delta.w;
    vec2 m = 0.5 * ubuf.pixelSize * normalize(dir / ubuf.pixelSize);
    dir -= m * delta.w * pos.w;
    float numerator = dot(dir, m * pos.w * pos.w);
    float s = numerator < 0.0 ? 1.0 : min(1.0, numerator / dot(dir, dir));
    return pos + s * delta;
}

void main()
{
    vec4 pos = ubuf.matrix * vertex;
    if (vertexOffset.x != 0.0)
        pos = pushed(pos, ubuf.matrix[0] * vertexOffset.x);
    if (vertexOffset.y != 0.0)
        pos = pushed(pos, ubuf.matrix[1] * vertexOffset.y);
    gl_Position = pos;
    color = vertexColor * ubuf.opacity;
}
