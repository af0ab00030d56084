#include "ui/components/stat_card.h"
