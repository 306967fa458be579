// Placeholder until the drop-file readers land.
#include "dropfile/dropfile.h"
