/*
 * Plans and follows routes on foot for the test autopilot, reading the loaded stage record and the
 * object pool only through the game's accessors. PlanRoute runs the breadth-first SearchRoute from
 * player 0's cell. If that finds no way, it searches again with the current area's closed color
 * gates let through, and at the first gate on that way it returns a route to an unpressed switch
 * of the gate's color instead. SteerAlong turns a route into one direction button per frame,
 * keeping its place in the caller's index. PlayArenaFrame notes the boss's state, deals damage
 * every 8 frames, and steers player 0 to the lit guard.
 */
#include "tests/game/harness/autopilot.h"

#include <algorithm>
#include <queue>
#include <utility>

#include "game/core/game_vars.h"
#include "game/core/input.h"
#include "game/core/object_pool.h"
#include "game/play/combat.h"
#include "game/play/game_flow.h"
#include "game/play/large_enemies.h"
#include "game/play/object_utils.h"
#include "game/play/players.h"
#include "game/play/stage.h"
#include "game/play/stage_devices.h"

namespace velmora_test {

using namespace velmora;

namespace {

constexpr int32_t kEventKind = 0x30000003;
constexpr uint32_t kGuardLit = 0x800;

// Walks the pool's linked list from kListHead along kPropNext and returns the first slot of this
// kind that is not flagged dead, or -1 if there is none. The kPoolSlots step cap bounds the walk
// even if the links loop.
int FindLiving(int32_t kind) {
    int s = GetField(kPropNext, kListHead);
    for (int step = 0; step < kPoolSlots && s > 0 && s != kListTail; ++step) {
        if (GetField(kPropKind, s) == kind && !(GetField(kPropFlags, s) & kFlagDead)) return s;
        s = GetField(kPropNext, s);
    }
    return -1;
}

}  // namespace

namespace {

constexpr int32_t kGateKind = 0x30000004;

// A color gate or switch of the current area, seen through the pool.
struct GatePiece {
    int x, y;     // cell
    int color;    // 0..3
    bool closed;  // a gate that blocks the way, or a switch not yet stepped on
};

// The current area's color gates (variants 0..3) and their switches (4..7).
std::vector<GatePiece> FindGatePieces(bool switches) {
    std::vector<GatePiece> out;
    // Bits 24..27 hold one pressed bit per switch color, so a switch of variant 6 is closed while
    // bit 26 is clear.
    const uint32_t pressed = static_cast<uint32_t>(GetGameVar(kGameVarStageFlags));
    int s = GetField(kPropNext, kListHead);
    for (int step = 0; step < kPoolSlots && s > 0 && s != kListTail; ++step) {
        // The low four bits of the variant give gates as 0..3 and switches as 4..7; values 8..15
        // fail the v < 8 test.
        const int v = GetField(kPropVariant, s) & 15;
        if (GetField(kPropKind, s) == kGateKind && !(GetField(kPropFlags, s) & kFlagDead) &&
            (v >= 4) == switches && v < 8) {
            const bool closed = switches ? !(pressed & (1u << (24 + (v & 3))))
                                         : !(GetField(kPropFlags, s) & kFlagDone);
            out.push_back(
                {(GetField(kPropX, s) + 16) / 32, (GetField(kPropY, s) + 16) / 32, v & 3, closed});
        }
        s = GetField(kPropNext, s);
    }
    return out;
}

// Breadth first from player 0's cell over cells a player on the ground can stand on (and the
// cells `open` lets through), through exits into the areas they lead to, until `goal` holds
// for a cell.
template <typename Goal, typename Open>
std::vector<RouteNode> SearchRoute(const Goal& goal, const Open& open) {
    const StageRecord& r = GetStageRecord();
    auto word = [&](int area, int n) { return r.words[AreaBase(area) + n]; };
    auto cellOf = [&](const RouteNode& n) {
        // An area block stores its width in word 0 and its height in word 1, with the cells row by
        // row from word 32.
        return static_cast<uint32_t>(word(n.area, 32 + n.x + n.y * word(n.area, 0)));
    };
    // Holds a parent node index per area (12) and per cell (up to 4096). Here -2 means not yet
    // reached and -1 marks the start cell.
    std::vector<std::vector<int>> from(12, std::vector<int>(4096, -2));
    std::vector<RouteNode> nodes;
    std::queue<int> todo;
    auto push = [&](const RouteNode& n, int parent) {
        const int w = word(n.area, 0), h = word(n.area, 1);
        if (n.x < 0 || n.y < 0 || n.x >= w || n.y >= h) return;
        int& seen = from[n.area][n.x + n.y * w];
        // A cell with any of the 0x33 bits set blocks unless `open` lets it through. A cell is
        // queued at most once, so the first route found has the fewest steps.
        if (seen != -2 || ((cellOf(n) & 0x33) && !open(n))) return;
        seen = parent;
        nodes.push_back(n);
        todo.push(static_cast<int>(nodes.size()) - 1);
    };
    auto entry = [&](int area, int e) {
        const int32_t v = word(area, kAreaWordEntries + e);
        // An entry word packs x in its high 16 bits and y in its low 16 bits.
        return RouteNode{area, v >> 16, v & 0xffff};
    };
    auto routeTo = [&](int i) {
        std::vector<RouteNode> route;
        // Follows parents back to the -1 start and then reverses, so route[0] is player 0's own
        // cell.
        for (int k = i; k >= 0;
             k = from[nodes[k].area][nodes[k].x + nodes[k].y * word(nodes[k].area, 0)])
            route.push_back(nodes[k]);
        std::reverse(route.begin(), route.end());
        return route;
    };
    int32_t x, y;
    GetPlayerPosition(0, &x, &y);
    push(RouteNode{GetCurrentArea(), (x + 16) / 32, (y + 16) / 32}, -1);
    while (!todo.empty()) {
        const int i = todo.front();
        todo.pop();
        const RouteNode n = nodes[i];
        const uint32_t cell = cellOf(n);
        // The goal is tested when a node is taken from the queue, so the start cell itself can
        // satisfy it.
        if (goal(n, cell)) return routeTo(i);
        const int index = (cell >> kCellObjectShift) & 0xff;
        const int variant = (cell >> kCellVariantShift) & 0x7f;
        // Exit variants 1..8 select a pair of exit words, the target area and then its entry
        // (masked to 0..7). An exit never spreads to its neighbours: stepping onto it already
        // carries the player away.
        if (!(cell & kCellSpawn) && index == 2 && variant >= 1) {
            // An exit is taken on stepping in: the way goes on from the entry it leads to.
            const int target =
                variant - 1 < 8 ? word(n.area, kAreaWordExits + 2 * (variant - 1)) : -1;
            // Follows an exit only into an area 0..11 whose width is nonzero.
            if (target >= 0 && target < 12 && word(target, 0) > 0)
                push(entry(target, word(n.area, kAreaWordExits + 1 + 2 * (variant - 1)) & 7), i);
            continue;
        }
        for (auto [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}})
            push(RouteNode{n.area, n.x + dx, n.y + dy}, i);
    }
    return {};
}

int CellIndex(uint32_t cell) {
    return (cell & kCellSpawn) ? 0 : static_cast<int>((cell >> kCellObjectShift) & 0xff);
}

int CellVariant(uint32_t cell) {
    return static_cast<int>((cell >> kCellVariantShift) & 0x7f);
}

}  // namespace

std::vector<RouteNode> PlanRoute(int toArea) {
    const auto goal = [&](const RouteNode& n, uint32_t cell) {
        if (toArea >= 0) return n.area == toArea;
        // Variant 9 and up has no exit pair in SearchRoute, so this goal accepts the exits that
        // leave the stage.
        return CellIndex(cell) == 2 && CellVariant(cell) - 1 >= 8;
    };
    std::vector<RouteNode> route = SearchRoute(goal, [](const RouteNode&) { return false; });
    if (!route.empty()) return route;
    // No way on foot: the way as if the area's closed gates stood open, and the first of them
    // it passes sends player 0 to that gate's switch first.
    const int area = GetCurrentArea();
    const std::vector<GatePiece> gates = FindGatePieces(false);
    auto closedGateAt = [&](const RouteNode& n) -> const GatePiece* {
        for (const GatePiece& g : gates)
            if (g.closed && n.area == area && n.x == g.x && n.y == g.y) return &g;
        return nullptr;
    };
    route = SearchRoute(goal, [&](const RouteNode& n) { return closedGateAt(n) != nullptr; });
    // The first closed gate along the route decides the color. If no gate lies on the route, the
    // route is returned as found, which may be empty.
    for (const RouteNode& n : route) {
        const GatePiece* gate = closedGateAt(n);
        if (!gate) continue;
        const std::vector<GatePiece> switches = FindGatePieces(true);
        return SearchRoute(
            [&](const RouteNode& c, uint32_t) {
                for (const GatePiece& w : switches)
                    if (w.closed && w.color == gate->color && c.area == area && c.x == w.x &&
                        c.y == w.y)
                        return true;
                return false;
            },
            [](const RouteNode&) { return false; });
    }
    return route;
}

uint32_t SteerAlong(const std::vector<RouteNode>& route, size_t* at) {
    int32_t x, y;
    GetPlayerPosition(0, &x, &y);
    const RouteNode here{GetCurrentArea(), (x + 16) / 32, (y + 16) / 32};
    // Searches forward from *at only, so the place never moves back; when player 0 stands off the
    // route, *at is left unchanged.
    for (size_t k = *at; k < route.size(); ++k) {
        if (route[k] == here) {
            *at = k;
            break;
        }
    }
    if (*at + 1 >= route.size() || route[*at + 1].area != here.area) return 0;
    const RouteNode& next = route[*at + 1];
    // The target is the next cell's pixel centre, raised by 6 pixels.
    const int32_t dx = next.x * 32 - x, dy = next.y * 32 - 6 - y;
    // On a sideways step, y is first brought within 3 pixels of the target and then x is walked.
    // On an up or down step, x is held within 2 pixels. Example: player at (100, 70) stepping from
    // cell (3, 2) to (4, 2) gives dy = 64 - 6 - 70 = -12, so Up comes first.
    const bool horizontal = next.x != route[*at].x;
    if (horizontal) {
        if (dy > 3) return kButtonDown;
        if (dy < -3) return kButtonUp;
        return dx > 0 ? kButtonRight : kButtonLeft;
    }
    if (dx > 2) return kButtonRight;
    if (dx < -2) return kButtonLeft;
    return dy > 0 ? kButtonDown : kButtonUp;
}

uint32_t PlayArenaFrame(ArenaWatch& watch, int64_t frame) {
    const bool play = GetGameVar(kGameVarPhase) == kPhasePlay;
    const int boss = FindLiving(kBossKindWord);
    if (boss > 0) {
        const int32_t state = GetField(kPropEnemyState, boss);
        watch.bossStates.insert(state);
        watch.lastBossState = state;
        // Damage lands every 8th play frame. States 8..17 hit a hand, with child 0 and child 1
        // alternating by frame / 8 % 2. States 3..6 and 20..98 hit the body, and every other state
        // deals nothing.
        if (play && frame % 8 == 0) {
            if (state >= 8 && state < 18) {
                const int hand = GetChild(boss, static_cast<int>(frame / 8 % 2));
                if (hand > 0) DamageObject(hand, 0, 3000, 1);
            } else if ((state >= 3 && state < 7) || (state >= 20 && state < 99)) {
                DamageObject(boss, 0, 3000, 1);
            }
        }
    } else if (watch.bossGoneAt < 0 && play) {
        watch.bossGoneAt = frame;
    }
    const int guard = FindLiving(kEventKind);
    // Once set, guardDone stays true even if the guard's flag later clears.
    if (guard > 0 && (GetField(kPropFlags, guard) & kGuardLit)) watch.guardDone = true;
    if (!play || !watch.guardDone || guard < 1) return 0;
    int32_t px, py;
    GetPlayerPosition(0, &px, &py);
    const int32_t gx = GetField(kPropX, guard), gy = GetField(kPropY, guard);
    // Closes x to within 4 pixels of the guard first, then y.
    if (px < gx - 4) return kButtonRight;
    if (px > gx + 4) return kButtonLeft;
    if (py > gy + 4) return kButtonUp;
    if (py < gy - 4) return kButtonDown;
    return 0;
}

}  // namespace velmora_test
