// Placeholder until the configuration reader lands.
#include "config/config.h"
bool force_local = false;
CountedString<2> config_file_suffix;
