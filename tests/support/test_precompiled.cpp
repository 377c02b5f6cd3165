// The unit that compiles the test programs' shared precompiled header (cmake/DudTesting.cmake): the
// programs reuse the header, not this file's object.
