// Meta-objects of the header-only connector classes.
#include <dud/core/calkits/connectors.h>
