// morvane: tokenized Commodore BASIC programs to listings and back. The
// whole core library in one include; each room's header says what it offers.
#ifndef MORVANE_MORVANE_H
#define MORVANE_MORVANE_H

#include "morvane/check.h"
#include "morvane/container.h"
#include "morvane/convert.h"
#include "morvane/diskcheck.h"
#include "morvane/diskformat.h"
#include "morvane/diskgeometry.h"
#include "morvane/diskread.h"
#include "morvane/diskwrite.h"
#include "morvane/io.h"
#include "morvane/jumps.h"
#include "morvane/labels.h"
#include "morvane/lister.h"
#include "morvane/listing.h"
#include "morvane/message.h"
#include "morvane/names.h"
#include "morvane/programfile.h"
#include "morvane/t64.h"
#include "morvane/tables.h"
#include "morvane/tokenizer.h"
#include "morvane/workspace.h"

namespace morvane {

// The library's version, as --version shows it.
constexpr const char* version = "1.0";

}  // namespace morvane

#endif
