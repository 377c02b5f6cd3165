#pragma once
// Why a Touchstone file was rejected. Free of Qt so that the parser core builds on its own.

namespace dud::touchstone {

enum class ReadError : int
{
    CannotOpen,           // the file cannot be opened
    EmptyFile,            // no content at all
    ContentAfterEnd,      // content after the keyword "End"
    UnknownKeyword,       // a keyword the reader does not know
    InvalidVersion,       // "Version" without a value
    InvalidNumberOfPorts, // "Number of Ports" is not an integer
    InvalidNumberOfFrequencies,
    InvalidNumberOfNoiseFrequencies,
    InvalidReference,     // no number, a token that is not a number, or a wrong count
    InvalidMatrixFormat,  // neither Full, Lower nor Upper
    InvalidNoiseData,     // "Noise Data" followed by a keyword and no record
    MissingPortCount,     // neither the file name nor "Number of Ports" gives the port count
    InvalidPortCount,     // zero, negative, or more ports than the file can hold a point of
    UnsupportedMatrixFormat, // Lower or Upper
    InvalidFrequency,     // a frequency token that is not a number
    TooManyValues,        // a point with more than 2·N² numbers
    InvalidValue,         // a value token that is not a number
    NoData,               // not one complete point
    OutOfMemory,          // the file is larger than the memory available to read it
    NotRegularFile,       // a folder, FIFO, socket or device rather than a file
    TooLarge,             // larger than a Touchstone file may be
    LineTooLong           // a line longer than a Touchstone line may be (touchstone::maxLineBytes)
};

// The longest line a Touchstone file may hold, its comment included: far beyond a point of the
// largest network written on one line, and reached at once by a file that is no text (a run of
// NUL bytes has no line break), which is then refused without being read further.
inline constexpr unsigned long maxLineBytes = 1ul << 20;

// A short English text for logs and messages.
const char* describe(ReadError error);

} // namespace dud::touchstone
