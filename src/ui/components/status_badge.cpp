#include "ui/components/status_badge.h"
