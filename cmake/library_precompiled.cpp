// The unit that compiles the libraries' shared precompiled headers (cmake/DudPrecompiled.cmake): the
// libraries reuse the header, not this file's object.
