#include "ui/components/app_page_header.h"
