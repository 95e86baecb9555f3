// All that a run of the core changes lies in a workspace its caller owns:
// the section at hand, the program being listed, the tables made from the
// dialects' keywords on first use. One run at a time uses a workspace; runs
// on workspaces of their own may go on at once, on any thread.
#ifndef MORVANE_WORKSPACE_H
#define MORVANE_WORKSPACE_H

#include <cstddef>

namespace morvane {

// What a workspace takes, on every host. Its pages are used as runs need
// them: a listing of a few programs touches a fraction of it.
constexpr std::size_t workspacesize = 4 * 1024 * 1024;

struct engine;

// Placed where the caller likes: static, on the heap (it is too large for
// most stacks), or in memory of its own. Made ready by its constructor,
// which writes a few bytes only; neither copied nor moved, since runs keep
// places in it.
class workspace {
public:
    workspace();
    workspace(const workspace&) = delete;
    workspace& operator=(const workspace&) = delete;

private:
    alignas(16) unsigned char memory[workspacesize];
    friend engine& enginein(workspace& space);
};

}  // namespace morvane

#endif
