// The smooth-colour scheme in the older GLSL dialect, kept for reference.
varying lowp vec4 color;

void main()
{
    gl_FragColor = color;
}
