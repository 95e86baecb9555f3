#include "morvane.h"
