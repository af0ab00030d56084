#include "ui/components/info_bar.h"
