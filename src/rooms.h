// Every room of the core, for the tests, the fuzz targets, the benchmark
// and the program's edge, which reach inside; a library user has
// morvane/morvane.h alone.
#ifndef MORVANE_ROOMS_H
#define MORVANE_ROOMS_H

#include "morvane/morvane.h"
#include "check.h"
#include "convert.h"
#include "diskcheck.h"
#include "diskformat.h"
#include "diskgeometry.h"
#include "diskread.h"
#include "diskwrite.h"
#include "engine.h"
#include "jumps.h"
#include "labels.h"
#include "lister.h"
#include "listing.h"
#include "names.h"
#include "programfile.h"
#include "t64.h"
#include "tables.h"
#include "tokenizer.h"

#endif
