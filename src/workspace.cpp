// Workspaces made ready: the engine placed in the caller's memory.
#include <new>

#include "engine.h"

namespace morvane {

static_assert(sizeof(engine) <= workspacesize, "the workspace's stated size holds its engine");
static_assert(alignof(engine) <= 16, "the workspace's memory is aligned for its engine");

engine::engine() : made{&search, &lister, &unicode} {}

notation boundnotation(engine& work, notation how)
{
    how.made = &work.made;
    return how;
}

workspace::workspace() { new (memory) engine; }

madetables* madein(workspace& space) { return &enginein(space).made; }

// The engine lives in the workspace's own bytes, put there by the placement new in the
// constructor. std::launder is needed because a pointer to the bytes is not by itself a pointer to
// that engine.
engine& enginein(workspace& space) { return *std::launder(reinterpret_cast<engine*>(space.memory)); }

}  // namespace morvane
