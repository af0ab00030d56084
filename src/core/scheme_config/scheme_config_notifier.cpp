#include "core/scheme_config/scheme_config_notifier.h"
