// A data reference nobody defines: the dynamic loader refuses the library even with lazy binding.
extern "C" int modhostTestSymbolThatNobodyDefines;

extern "C" int readMissingSymbol()
{
    return modhostTestSymbolThatNobodyDefines;
}
