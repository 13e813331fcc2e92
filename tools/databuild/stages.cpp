// The built-in stages, dat/velm4/velm400.dat .. velm404.dat, made from the text layouts of
// stage_layouts.h and written in the game's stage file form (game/play/stage_file.h).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "game/play/stage_check.h"
#include "game/play/stage_file.h"
#include "tools/databuild/databuild.h"
#include "tools/databuild/stage_layouts.h"
#include "tools/databuild/stages.h"

// The tables below are laid out by hand, one entry a line; keep clang-format out of them.
// clang-format off

namespace databuild {
namespace {

using namespace velmora;

// What one map character puts in its cell.
struct CellKind {
    // The map character this entry decodes.
    char symbol;
    int tile;         // -1: the area's floor tile
    // Blocking flags OR'd straight into the cell word.
    uint32_t attributes;
    int object;       // editor object index, 0 none
    bool spawn;
    // Shifted to kCellVariantShift in the cell; what it means depends on the object.
    int variant;
};

// The three blocking combinations: kWall sets ground, high and shot; kLow leaves out shot; kGround
// sets only ground.
constexpr uint32_t kWall = kCellBlockGround | kCellBlockHigh | kCellBlockShot;
constexpr uint32_t kLow = kCellBlockGround | kCellBlockHigh;
constexpr uint32_t kGround = kCellBlockGround;

// Tile numbers (sprite 3584 + n): rows of 16 kinds of ground (0..95) and raised blocks
// (96..191), then animated ones (192..255) of four frames each.
constexpr int kTileGrass = 0, kTilePath = 16, kTileSoil = 21, kTileCave = 17, kTilePaving = 32,
              kTileSand = 48, kTilePlanks = 80, kTileBrick = 96, kTileRock = 112,
              kTileHedge = 128, kTileFence = 144, kTileWater = 192, kTileLava = 208,
              kTileFlowers = 224;

// Editor object indices and the props the maps use.
constexpr int kObjGenerator = 1, kObjExit = 2, kObjColorGate = 3, kObjLeaf = 5, kObjItem = 7,
              kObjKabocha = 8, kObjEvent = 9, kObjCandle = 10, kObjGiant = 11, kObjStone = 12, kObjUfo = 6,
              kObjBoss = 30;
// Prop object indices are 16 plus a prop number.
constexpr int kPropBoulder = 16 + 1, kPropStump = 16 + 2, kPropTree = 16 + 12, kPropBush = 16 + 13;

// Searched linearly by FindKind, so the first entry with a given symbol wins. Digits 0 to 7 are
// missing here because FillArea reads them as entry points.
const CellKind kLegend[] = {
    // Floors.
    {'.', kTileGrass, 0, 0, false, 0},  {',', kTileFlowers, 0, 0, false, 0},
    {':', kTilePath, 0, 0, false, 0},   {'_', kTileSoil, 0, 0, false, 0},
    {'=', kTilePaving, 0, 0, false, 0}, {'b', kTilePlanks, 0, 0, false, 0},
    {'s', kTileSand, 0, 0, false, 0},   {'c', kTileCave, 0, 0, false, 0},
    // Walls, hedges, fences, water, lava and the props that stand in the way.
    {'#', kTileRock, kWall, 0, false, 0},   {'B', kTileBrick, kWall, 0, false, 0},
    {'h', kTileHedge, kLow, 0, false, 0},   {'f', kTileFence, kGround, 0, false, 0},
    {'~', kTileWater, kGround, 0, false, 0}, {'L', kTileLava, kGround, 0, false, 0},
    {'T', 0, kWall, kPropTree, false, 0},   {'o', 0, kWall, kPropBoulder, false, 0},
    {'*', 0, kLow, kPropBush, false, 0},    {'t', 0, kGround, kPropStump, false, 0},
    // The goal (an exit numbered 8, which leaves the stage) and doorways to exits 0..2.
    {'G', kGoalTile, 0, kObjExit, false, 9},
    {'P', kDoorTile, 0, kObjExit, false, 1}, {'Q', kDoorTile, 0, kObjExit, false, 2},
    {'R', kDoorTile, 0, kObjExit, false, 3},
    // Walkers: kind in bits 0-3 of the variant, color in bits 4-5.
    {'w', -1, 0, kObjLeaf, true, 0},    {'v', -1, 0, kObjLeaf, true, 1},
    {'e', -1, 0, kObjLeaf, true, 2},    {'y', -1, 0, kObjLeaf, true, 3},
    {'k', -1, 0, kObjLeaf, true, 8},    {'n', -1, 0, kObjLeaf, true, 9},
    {'z', -1, 0, kObjLeaf, true, 10},   {'r', -1, 0, kObjLeaf, true, 0x10},
    {'M', -1, 0, kObjLeaf, true, 0x20}, {'F', -1, 0, kObjLeaf, true, 0x30},
    // Breeders, pumpkins, stamping stones, the giant, the boss and the area guard.
    {'g', -1, 0, kObjGenerator, true, 0},   {'Y', -1, 0, kObjGenerator, true, 0x10},
    {'C', -1, 0, kObjCandle, true, 0},      {'K', -1, 0, kObjKabocha, true, 0},
    {'S', -1, 0, kObjStone, true, 0},       {'O', -1, 0, kObjGiant, true, 1},
    {'U', -1, 0, kObjUfo, true, 0},         {'Z', -1, 0, kObjBoss, true, 0},        {'E', -1, 0, kObjEvent, true, 1},
    // Items (kind in bits 0-5, bit 6 hidden under the ground; the later stages' attack and life
    // boosts and extra lives lie in sight, for the boss), a gate and its switch.
    {'a', -1, 0, kObjItem, true, 0x40 | 0}, {'l', -1, 0, kObjItem, true, 0x40 | 2},
    {'A', -1, 0, kObjItem, true, 0},        {'V', -1, 0, kObjItem, true, 2},
    {'X', -1, 0, kObjItem, true, 7},
    {'x', -1, 0, kObjItem, true, 0x40 | 7}, {'u', -1, 0, kObjItem, true, 1},
    {'d', -1, 0, kObjItem, true, 3},
    {'|', -1, 0, kObjColorGate, true, 0},  {'+', -1, 0, kObjColorGate, true, 4},
};

// Returns a pointer into the static legend, or null for a character that has no entry.
const CellKind* FindKind(char c) {
    for (const CellKind& k : kLegend)
        if (k.symbol == c) return &k;
    return nullptr;
}

// Prints the message with the stage number and returns false, so callers can write return
// Fail(...).
bool Fail(int stage, const std::string& what) {
    std::fprintf(stderr, "databuild: built-in stage %d: %s\n", stage, what.c_str());
    return false;
}

// Collects one area's settings from the text before FillArea packs them. index stays -1 until an
// "area" line sets it. Each exit is stored as exit number k paired with (target area, entry).
struct AreaText {
    int index = -1;
    int music = 0, weather = 0, population = 0, floor = 0;
    std::vector<std::pair<int, std::pair<int, int>>> exits;  // k -> (area, entry)
    std::vector<std::string> rows;
};

bool FillArea(int stage, const AreaText& a, int32_t* record) {
    const int w = a.rows.empty() ? 0 : static_cast<int>(a.rows[0].size());
    const int h = static_cast<int>(a.rows.size());
    // The width is taken from the first row, and the check against kAreaCellWords keeps the cell
    // grid inside the area's block of words.
    if (w < 21 || w > 255 || h < 16 || h > 255 || w * h >= kAreaCellWords)
        return Fail(stage, "area " + std::to_string(a.index) + " is " + std::to_string(w) + "x" +
                               std::to_string(h) + ", outside 21..255 by 16..255 below 4096 cells");
    const int base = AreaBase(a.index);
    // The stage's offset table points at this area's block, so the reader can find it at AreaBase.
    record[kStageWordAreaOffsets + a.index] = base;
    record[base + kAreaWordWidth] = w;
    record[base + kAreaWordHeight] = h;
    record[base + kAreaWordWeather] = a.weather;
    record[base + kAreaWordPopulation] = a.population;
    record[base + kAreaWordMusic] = a.music;
    // Every exit starts out leading back to this area's entry 0. Exit lines then overwrite their
    // slots, and a repeated exit number keeps the last line.
    for (int k = 0; k < kAreaExitCount; ++k) {
        record[base + kAreaWordExits + 2 * k] = a.index;  // an unused exit leads back here
        record[base + kAreaWordExits + 2 * k + 1] = 0;
    }
    for (const auto& e : a.exits) {
        record[base + kAreaWordExits + 2 * e.first] = e.second.first;
        record[base + kAreaWordExits + 2 * e.first + 1] = e.second.second;
    }
    int entries[kAreaEntryCount];
    // -1 marks an entry not yet found. Rows are scanned top to bottom and left to right, so a
    // repeated digit keeps its last position.
    for (int& e : entries) e = -1;
    for (int y = 0; y < h; ++y) {
        if (static_cast<int>(a.rows[y].size()) != w)
            return Fail(stage, "area " + std::to_string(a.index) + " row " + std::to_string(y) +
                                   " is not " + std::to_string(w) + " wide");
        for (int x = 0; x < w; ++x) {
            const char c = a.rows[y][x];
            uint32_t cell;
            if (c >= '0' && c <= '7') {
                // Packs x into the high 16 bits and y into the low 16 bits. For example, x = 3, y
                // = 5 gives 196613. The cell itself becomes plain floor.
                entries[c - '0'] = (x << 16) | y;
                cell = static_cast<uint32_t>(a.floor) << kCellTileShift;
            } else {
                const CellKind* k = FindKind(c);
                if (!k)
                    return Fail(stage, std::string("unknown map character '") + c + "' in area " +
                                           std::to_string(a.index));
                // A tile of -1 means the object stands on the area's floor tile.
                const int tile = k->tile < 0 ? a.floor : k->tile;
                // One cell word holds tile, blocking flags, object and variant, each at its own
                // shift, with kCellSpawn added for objects that spawn.
                cell = static_cast<uint32_t>(tile) << kCellTileShift | k->attributes |
                       static_cast<uint32_t>(k->object) << kCellObjectShift |
                       static_cast<uint32_t>(k->variant) << kCellVariantShift;
                if (k->spawn) cell |= kCellSpawn;
            }
            record[base + kAreaHeaderWords + x + y * w] = static_cast<int32_t>(cell);
        }
    }
    // Entry 0 is required because any entry the map leaves out falls back to it.
    if (entries[0] < 0) return Fail(stage, "area " + std::to_string(a.index) + " has no entry 0");
    for (int k = 0; k < kAreaEntryCount; ++k)
        record[base + kAreaWordEntries + k] = entries[k] >= 0 ? entries[k] : entries[0];
    return true;
}

// Parses one "stage ... endstage" block into a record.
bool BuildStage(int stage, const std::vector<std::string>& lines, int32_t* record) {
    // Zeroing leaves every unused area with width 0, which the final exit check relies on.
    std::memset(record, 0, sizeof(int32_t) * kStageRecordWords);
    record[kStageWordMagic] = static_cast<int32_t>(kStageMagic);
    record[kStageWordTag] = static_cast<int32_t>(kStageMapTag);
    record[kStageWordVersion] = kStageVersion;
    // Unused areas also get exits pointing back to themselves. FillArea rewrites these for the
    // areas in use.
    for (int a = 0; a < kStageAreaCount; ++a)
        for (int k = 0; k < kAreaExitCount; ++k) record[AreaBase(a) + kAreaWordExits + 2 * k] = a;
    std::vector<AreaText> areas;
    AreaText* area = nullptr;
    bool inMap = false;
    for (const std::string& line : lines) {
        // Inside a map, every line up to "end" is a row of cells and is taken as it stands,
        // without parsing.
        if (inMap) {
            if (line == "end") inMap = false;
            else area->rows.push_back(line);
            continue;
        }
        std::istringstream in(line);
        std::string key;
        in >> key;
        int v = 0;
        // If a number fails to parse, the condition is false and the line falls through to later
        // branches. It ends at "before the first area" or "cannot read".
        if (key == "time" && in >> v) record[kStageWordTimeLimit] = v;
        else if (key == "clock" && in >> v) record[kStageWordClockStart] = v;
        else if (key == "level" && in >> v) record[kStageWordLevel] = v;
        else if (key == "area" && in >> v && v >= 0 && v < kStageAreaCount) {
            areas.emplace_back();
            // emplace_back may move earlier AreaTexts, but area is reset to back() at once and so
            // always points at the newest one.
            area = &areas.back();
            area->index = v;
        } else if (!area) {
            return Fail(stage, "\"" + line + "\" before the first area");
        } else if (key == "music" && in >> v) area->music = v;
        else if (key == "weather" && in >> v) area->weather = v;
        else if (key == "population" && in >> v) area->population = v;
        else if (key == "floor") {
            std::string symbol;
            in >> symbol;
            // The floor must be a single legend character with a fixed tile and no blocking flags.
            const CellKind* k = symbol.size() == 1 ? FindKind(symbol[0]) : nullptr;
            if (!k || k->tile < 0 || k->attributes != 0)
                return Fail(stage, "\"" + line + "\" names no open ground");
            area->floor = k->tile;
        }
        else if (key == "exit") {
            int k = -1, to = -1, entry = -1;
            in >> k >> to >> entry;
            // Rejects exit numbers, target areas and entries outside their ranges.
            if (k < 0 || k >= kAreaExitCount || to < 0 || to >= kStageAreaCount || entry < 0 ||
                entry >= kAreaEntryCount)
                return Fail(stage, "bad exit line \"" + line + "\"");
            area->exits.push_back({k, {to, entry}});
        } else if (key == "map") inMap = true;
        else return Fail(stage, "cannot read \"" + line + "\"");
    }
    if (areas.empty()) return Fail(stage, "no areas");
    for (const AreaText& a : areas)
        if (!FillArea(stage, a, record)) return false;
    // Exit targets are checked only after every area is filled, so an exit may name an area
    // defined later in the text. An exit into an area never filled still has width 0 and is
    // rejected.
    for (const AreaText& a : areas)
        for (const auto& e : a.exits)
            if (record[AreaBase(e.second.first) + kAreaWordWidth] == 0)
                return Fail(stage, "an exit of area " + std::to_string(a.index) +
                                       " leads to an area not in use");
    return true;
}

}  // namespace

// Splits kStageLayouts into "stage N" ... "endstage" blocks and builds one record per block.
// Stages must appear numbered 0, 1, 2 and so on, in order.
bool BuildBuiltInStages(std::vector<std::vector<int32_t>>* records) {
    records->clear();
    std::istringstream in(kStageLayouts);
    std::string line;
    std::vector<std::string> block;
    int stage = -1;
    while (std::getline(in, line)) {
        while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
        // '#' lines are skipped only between stages, because inside a block '#' is the rock-wall
        // map character.
        if (line.empty() || (line[0] == '#' && stage < 0)) continue;  // a comment between stages
        if (stage < 0) {
            if (std::sscanf(line.c_str(), "stage %d", &stage) != 1 ||
                stage != static_cast<int>(records->size()))
                return Fail(static_cast<int>(records->size()), "expected \"stage " +
                                                               std::to_string(records->size()) + "\"");
            block.clear();
        } else if (line == "endstage") {
            // The record is allocated zeroed inside the vector first, so BuildStage writes
            // straight into its storage.
            records->emplace_back(kStageRecordWords, 0);
            if (!BuildStage(stage, block, records->back().data())) return false;
            stage = -1;
        } else {
            block.push_back(line);
        }
    }
    if (stage >= 0) return Fail(stage, "no \"endstage\"");
    // The total must equal kBuiltInStageCount.
    if (records->size() != static_cast<size_t>(kBuiltInStageCount))
        return Fail(static_cast<int>(records->size()), "five stages expected");
    return true;
}

namespace {

// Builds every stage and passes each through CheckStageRecord. It then encodes each one and writes
// it atomically under outDir, stopping at the first failure.
bool RunStages(const std::string& outDir) {
    std::vector<std::vector<int32_t>> records;
    if (!BuildBuiltInStages(&records)) return false;
    for (size_t n = 0; n < records.size(); ++n) {
        const std::string fault = CheckStageRecord(records[n].data());
        if (!fault.empty()) return Fail(static_cast<int>(n), fault);
        // The date the stages were finished is their keystream's seed; a day later if a
        // scrambled word would read as an area's end.
        std::vector<uint8_t> file;
        int day = 1;
        // The day argument starts at 1 and rises until EncodeStageFile succeeds, failing after 28
        // tries.
        while (!EncodeStageFile(records[n].data(), StageDateSeed(2026, 12, day), &file)) {
            if (++day > 28) return Fail(static_cast<int>(n), "no clean keystream seed");
        }
        char name[40];
        // %02d pads the stage number, so stage 3 becomes velm4/velm403.dat.
        std::snprintf(name, sizeof name, "velm4/velm4%02d.dat", static_cast<int>(n));
        if (!WriteFileAtomic(JoinPath(outDir, name), file)) return false;
    }
    return true;
}

// A namespace-scope object, constructed at program start-up, which hands RunStages to
// RegisterProducer under the name "stages".
RegisterProducer reg("stages", 50, RunStages);

}  // namespace
}  // namespace databuild
// clang-format on
