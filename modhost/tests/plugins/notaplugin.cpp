// A plain shared library: no Qt plug-in metadata at all.
extern "C" int notAPluginAnswer()
{
    return 42;
}
