#include "core/scheme_config/scheme_config.h"
