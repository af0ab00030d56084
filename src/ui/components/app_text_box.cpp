#include "ui/components/app_text_box.h"
