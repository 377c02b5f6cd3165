// The signal carriers of the bounded range and value live in this library.
#include <dud/core/collections/boundedrange.h>

#include <dud/core/collections/moc_boundedrange.cpp>
