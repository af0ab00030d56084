#include "ui/components/section_header.h"
