// Pictures of the play field from the real game: the first built-in stage set up by hand in the
// running game, drawn frame by frame through the draw list and presented. Each case writes its
// picture as a PNG into the build's test-output folder for people to look at, and checks the
// few things about it a player would notice at once.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/tessra.h"
#include "game/core/config.h"
#include "game/core/draw_list.h"
#include "game/core/game_vars.h"
#include "game/core/input.h"
#include "game/core/object_pool.h"
#include "game/core/sprite_ids.h"
#include "game/frontend/windows.h"
#include "game/play/combat.h"
#include "game/play/hud.h"
#include "game/play/large_enemies.h"
#include "game/play/object_utils.h"
#include "game/play/players.h"
#include "game/play/stage.h"
#include "platform/testing.h"
#include "tests/game/harness/game_harness.h"
#include "tests/game/harness/pictures.h"

namespace velmora {
namespace {

using velmora_test::GameHarness;
using velmora_test::HarnessSettings;
using velmora_test::WritePicture;

// The first built-in stage in play, set up by hand: master, map, player 0 at its entry and the
// stage objects of area 0.
struct PlayScene {
    int master = -1, map = -1, player = -1;
    int32_t entryX = 0, entryY = 0;

    void Build(uint32_t sky, int stage = 0, int area = 0) {
        ResetAllObjects();
        ASSERT_EQ(LoadBuiltInStage(stage), 0);
        ASSERT_EQ(SelectArea(area), area);
        master = SpawnObject(0, 0, 24, 0, 0x20000001);
        ASSERT_GT(master, 0);
        SetFieldBits(kPropFlags, master, kFlagKeep);
        SetMasterObject(master);
        SetConfigVar(33, GetConfigVar(33) | 0x10);
        SetGameVar(kGameVarPhase, 5);
        SetGameVar(kGameVarSky, static_cast<int32_t>(sky));
        SetGameVar(120, 300 * 60);
        SetGameVar(113, 800 * 2 + 100);
        SetGameVar(96, 12345);
        SetGameVar(kGameVarIconsOwned, -1);  // no item-get notice over the pictures
        SetGameVar(100, 3);
        SetGameVar(104, 100000);
        SetGameVar(80, 2);
        SetGameVar(84, 1);
        SetGameVar(88, 1);
        map = SpawnObject(0, 0, 5, 7, 0x20000002);
        SetFieldBits(kPropFlags, map, kFlagKeep);
        SetGameVar(121, map);
        const int32_t entry = GetAreaWord(8);
        entryX = (entry >> 16) * 32;
        entryY = (entry & 0xffff) * 32;
        player = SpawnPlayer(entryX, entryY, 0, 0);
        ASSERT_GT(player, 0);
        for (int n : {54, 55, 102, 103}) SetField(n, player, 80);
        int w = 0, h = 0;
        GetAreaSize(&w, &h);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const int32_t cell = GetCell(x, y);
                if (!(cell & static_cast<int32_t>(kCellSpawn))) continue;
                const int o = SpawnStageObject(
                    32 * x, 32 * y, 9, StageTypeOfEditorIndex((cell >> kCellObjectShift) & 0xff));
                if (o > 0) SetField(kPropVariant, o, (cell >> kCellVariantShift) & 0x7f);
            }
        }
    }
};

// Runs the game to its title, swaps the title for the scene made by `build`, then lets the play
// loop run it for `frames` frames (`each` runs at the top of every one of them) and returns the
// picture presented last.
plat::testing::PresentedPicture Play(GameHarness& h, const std::function<void()>& build, int frames,
                                     const std::function<void(int)>& each = {},
                                     std::vector<DrawRecord>* drawn = nullptr) {
    plat::testing::PresentedPicture pic;
    int start = -1;
    h.Run([&](velmora_test::Frame& f) {
        if (start < 0 && f.scene == 1) {
            CloseAllWindows();
            build();
            start = f.scene;
        }
        if (start < 0) return;
        const int n = f.scene - start;
        if (n == frames + 1) {
            pic = plat::testing::LastPresentedPicture();
            // The records the picture was drawn from, as the top of the next frame sees them.
            if (drawn)
                for (int r = kDrawListHeads; r < GetDrawRecordCount(); ++r)
                    drawn->push_back(GetDrawRecord(r));
            f.Stop();
            return;
        }
        if (each) each(n);
    });
    return pic;
}

HarnessSettings Window(int row) {
    HarnessSettings s;
    s.windowSize = row;
    return s;
}

// Distinct colors in a rectangle of the picture: a plain fill has one or two.
int Colors(const plat::testing::PresentedPicture& p, int x0, int y0, int x1, int y1) {
    std::vector<uint32_t> seen;
    for (int y = std::max(y0, 0); y < std::min(y1, p.height); ++y)
        for (int x = std::max(x0, 0); x < std::min(x1, p.width); ++x) {
            const uint32_t c = p.rgb[static_cast<size_t>(y) * p.width + x];
            if (std::find(seen.begin(), seen.end(), c) == seen.end()) seen.push_back(c);
            if (seen.size() > 64) return 65;
        }
    return static_cast<int>(seen.size());
}

// Records of the picture's frame that drew a sprite in first..last (not a text or a fill).
std::vector<DrawRecord> Sprites(const std::vector<DrawRecord>& drawn, int32_t first, int32_t last) {
    std::vector<DrawRecord> out;
    for (const DrawRecord& d : drawn) {
        const int32_t kind = d.w[kDrawKind], sprite = d.w[kDrawSprite] & kSpriteIdMask;
        if (kind == 33 || kind == 6 || kind == 7 || sprite < first || sprite > last) continue;
        out.push_back(d);
    }
    return out;
}

// The records ordered by one of their words.
std::vector<DrawRecord> SortedBy(std::vector<DrawRecord> records, DrawWord word) {
    std::sort(records.begin(), records.end(),
              [word](const DrawRecord& a, const DrawRecord& b) { return a.w[word] < b.w[word]; });
    return records;
}

bool InPicture(const DrawRecord& d, const plat::testing::PresentedPicture& pic) {
    return d.w[kDrawX] >= 0 && d.w[kDrawX] < pic.width && d.w[kDrawY] >= 0 &&
           d.w[kDrawY] < pic.height;
}

// Of those, the ones placed inside the picture.
int SpritesInPicture(const std::vector<DrawRecord>& drawn,
                     const plat::testing::PresentedPicture& pic, int32_t first, int32_t last) {
    const auto sprites = Sprites(drawn, first, last);
    return static_cast<int>(std::count_if(sprites.begin(), sprites.end(),
                                          [&](const DrawRecord& d) { return InPicture(d, pic); }));
}

void StageAtFrame120(int row, int width, int height, const char* name) {
    GameHarness h(Window(row));
    ASSERT_EQ(h.Start(), 0);
    PlayScene s;
    const auto pic = Play(
        h, [&] { s.Build(0xffffffffu); }, 120);
    ASSERT_EQ(pic.width, width);
    ASSERT_EQ(pic.height, height);
    EXPECT_TRUE(WritePicture(pic, name));
    // The map fills the screen with detail, and the HUD's panel and clock are there.
    EXPECT_GT(Colors(pic, 0, 0, width, height / 2), 32);
    EXPECT_GT(Colors(pic, 0, height - 32, 96, height), 8) << "the clock";
    EXPECT_GT(Colors(pic, width / 2 + 28, height - 48, width / 2 + 154, height - 16), 8)
        << "the panel";
}

TEST(PlayPictures, FirstStageAt320x240) {
    StageAtFrame120(0, 320, 240, "play_stage1_320x240.png");
}

TEST(PlayPictures, FirstStageAt640x480) {
    StageAtFrame120(1, 640, 480, "play_stage1_640x480.png");
}

TEST(PlayPictures, FirstStageAt1920x1080) {
    StageAtFrame120(6, 1920, 1080, "play_stage1_1920x1080.png");
}

TEST(PlayPictures, HudUnderTenSeconds) {
    GameHarness h(Window(1));
    ASSERT_EQ(h.Start(), 0);
    PlayScene s;
    const auto pic = Play(
        h,
        [&] {
            s.Build(0xffffffffu);
            SetGameVar(110, 12);
            SetGameVar(118, static_cast<int32_t>((1u << 24) | (1u << 26)));
            SetGameVar(113, 800 * 5 + 780);  // the clock rolling
        },
        3,
        [](int) {
            SetGameVar(120, 9 * 60 + 30);
            SetGameVar(111, 60);
            SetGameVar(kGameVarAge, 0);  // a frame of the red blink
        });
    EXPECT_TRUE(WritePicture(pic, "play_hud_under_10s.png"));
    int red = 0;
    for (int y = 440; y < 460; ++y)
        for (int x = 299; x < 341; ++x) {
            const uint32_t c = pic.rgb[static_cast<size_t>(y) * pic.width + x];
            if (((c >> 16) & 0xff) > 160 && ((c >> 8) & 0xff) < 80 && (c & 0xff) < 80) ++red;
        }
    EXPECT_GT(red, 20) << "the time blinks red";
}

TEST(PlayPictures, CaughtWalkerAndBuriedLeaf) {
    GameHarness h(Window(1));
    ASSERT_EQ(h.Start(), 0);
    PlayScene s;
    std::vector<DrawRecord> drawn;
    const auto pic = Play(
        h,
        [&] {
            s.Build(0xffffffffu);
            // Beside the player: a walker in a hole about to climb out, a buried leaf, and a fat
            // and a metal walker.
            const int32_t cx = s.entryX + 64, cy = s.entryY;
            OrCellAtPixel(cx, cy, kCellHole);
            const int caught = SpawnStageObject(cx, cy, 9, 8);
            SetField(kPropVariant, caught, 0x10);
            SetFieldBits(kPropFlags, caught, 0x800);
            SetField(28, caught, 40);
            SpawnStageObject(cx + 64, cy, 9, 6);
            SetField(kPropVariant, SpawnStageObject(cx, cy + 64, 9, 8), 0x30);
            SetField(kPropVariant, SpawnStageObject(cx + 64, cy + 64, 9, 8), 0x20);
        },
        30, {}, &drawn);
    EXPECT_TRUE(WritePicture(pic, "play_caught_and_buried.png"));
    EXPECT_GE(SpritesInPicture(drawn, pic, sprite::kHole, sprite::kHole + 3), 1)
        << "the hole the walker is caught in";
    EXPECT_GE(SpritesInPicture(drawn, pic, sprite::kMound, sprite::kMound), 1)
        << "the mound of the buried leaf";
    EXPECT_GE(SpritesInPicture(drawn, pic, sprite::kLeafBody, sprite::kLeafBody + 21), 3)
        << "the walkers";
}

TEST(PlayPictures, NightWithFog) {
    GameHarness h(Window(1));
    ASSERT_EQ(h.Start(), 0);
    PlayScene s;
    const auto pic = Play(
        h,
        [&] {
            s.Build(0x3f3fffffu);
            SetConfigVar(21, 2);
            SetGameVar(113, 800 * 11 + 10);
        },
        60);
    EXPECT_TRUE(WritePicture(pic, "play_night_fog.png"));
    EXPECT_GT(Colors(pic, 0, 0, 640, 240), 16) << "the map still reads at night";
}

TEST(PlayPictures, Tally) {
    GameHarness h(Window(1));
    ASSERT_EQ(h.Start(), 0);
    PlayScene s;
    std::vector<DrawRecord> drawn;
    const auto pic = Play(
        h,
        [&] {
            s.Build(0xffffffffu);
            FreeAllClassObjects();
            SetGameVar(109, 37);
        },
        150,
        [](int n) {
            SetGameVar(kGameVarPhase, 11);
            SetGameVar(kGameVarPhaseTime, n);
        },
        &drawn);
    EXPECT_TRUE(WritePicture(pic, "play_tally.png"));
    EXPECT_EQ(SpritesInPicture(drawn, pic, sprite::kWindow, sprite::kWindow), 1) << "the panel";
    for (int32_t label = sprite::kTallyLabel; label <= sprite::kTallyLabel + 3; ++label)
        EXPECT_EQ(SpritesInPicture(drawn, pic, label, label), 1) << label;
}

TEST(PlayPictures, EveryStageObject) {
    GameHarness h(Window(1));
    ASSERT_EQ(h.Start(), 0);
    PlayScene s;
    std::vector<DrawRecord> drawn;
    const auto pic = Play(
        h,
        [&] {
            s.Build(0xffffffffu);
            FreeClassObjects(3);
            // Two rows of stage objects by type and variant, below the player.
            struct Item {
                int type, variant;
            } items[] = {{1, 0}, {4, 1}, {4, 9},     {5, 0},  {6, 0},  {7, 5},  {7, 10}, {4, 6},
                         {8, 2}, {9, 0}, {11, 0x13}, {13, 0}, {12, 1}, {10, 0}, {14, 0}};
            int k = 0;
            for (const Item& it : items) {
                const int32_t x = 64 + 72 * (k % 8), y = k < 8 ? 200 : 320;
                const int o = SpawnStageObject(x, y, 9, it.type);
                if (o > 0) {
                    SetField(kPropVariant, o, it.variant);
                    if (it.type == 5) SetField(47, o, 12);
                    if (it.type == 10) {
                        SetPosition3(x, y, 120, o);
                        SetField(26, o, 1);
                        SetField(47, o, 110);
                    }
                    if (it.type == 14) {
                        SetPosition3(x + 40, y + 40, -20, o);
                        for (int n : {38, 40}) SetField(n, o, 36000);
                        for (int n : {39, 41}) SetField(n, o, 48000);
                    }
                }
                ++k;
            }
            SetGameVar(122, 0);
            SetGameVar(123, 40);
        },
        20,
        [](int) {
            SetGameVar(122, 0);
            SetGameVar(123, 40);
        },
        &drawn);
    EXPECT_TRUE(WritePicture(pic, "play_stage_objects.png"));
    // The objects of the rows, each by a sprite of its own.
    const struct {
        int32_t first, last;
        const char* what;
    } shown[] = {
        {sprite::kGenerator, sprite::kGenerator + 2, "generator"},
        {sprite::kBreakWall, sprite::kBreakWall, "breakable wall"},
        {sprite::kSaucer, sprite::kSaucer, "saucer"},
        {sprite::kBeam, sprite::kBeam, "its beam"},
        {sprite::kColorGate, sprite::kColorGate + 15, "color gates"},
        {sprite::kSwitchGateShut, sprite::kSwitchGateShut, "switch gate"},
        {sprite::kCandle, sprite::kCandle, "candle"},
        {sprite::kKanameStone, sprite::kKanameStone, "stone"},
        {sprite::kBigLeaf, sprite::kBigLeaf + 3, "big leaf"},
        {sprite::kDoll, sprite::kDoll, "doll"},
        {sprite::kMound, sprite::kMound, "mound"},
    };
    for (const auto& o : shown)
        EXPECT_GE(SpritesInPicture(drawn, pic, o.first, o.last), 1) << o.what;
}

// The large enemies' routines run here by hand until the class routine that dispatches stage
// objects is installed; then the walk runs them.
void RunLargeEnemies() {
    if (ClassRoutineTable[3]) return;
    for (int s = kFirstObjectSlot; s <= kLastObjectSlot; ++s) {
        const int32_t kind = GetField(kPropKind, s);
        if (GetField(kPropFlags, s) & kFlagDead) continue;
        if (kind == 0x3000000a) UpdateUfoLeaf(s);
        if (kind == 0x3000000c) UpdateBigOneLeaf(s);
        if (kind == 0x3000000e) UpdateBoss(s);
    }
}

int FindKind(int32_t kind) {
    for (int s = kFirstObjectSlot; s <= kLastObjectSlot; ++s)
        if (GetField(kPropKind, s) == kind) return s;
    return -1;
}

// The last stage's arena with its boss set to `state` at frame `t` of it, played for `frames`;
// `setUp` runs once the scene is built.
plat::testing::PresentedPicture BossArena(int frames, const std::function<void(int boss)>& setUp,
                                          const std::function<void(int boss, int n)>& each = {},
                                          std::vector<DrawRecord>* drawn = nullptr) {
    GameHarness h(Window(1));
    EXPECT_EQ(h.Start(), 0);
    PlayScene s;
    int boss = -1;
    return Play(
        h,
        [&] {
            s.Build(0xffffffffu, 4, 1);
            boss = FindKind(0x3000000e);
            // Players stay in play while the picture is made.
            SetGameVar(100, 9);
            if (boss > 0) setUp(boss);
        },
        frames,
        [&](int n) {
            SetField(kPropGuardTimer, s.player, 2);
            if (each && boss > 0) each(boss, n);
            RunLargeEnemies();
        },
        drawn);
}

TEST(PlayPictures, BossEntersItsArena) {
    const auto pic = BossArena(235, [](int) {});
    EXPECT_TRUE(WritePicture(pic, "boss_entry.png"));
    EXPECT_GT(Colors(pic, 200, 100, 440, 300), 16) << "the boss come down";
}

// The boss at frame 100 of its life, in `state` with `hp` hit points (none set when 0), at x, y
// and height z.
void PoseBoss(int boss, int32_t state, int32_t hp, int32_t x, int32_t y, int32_t z) {
    SetField(kPropAge, boss, 100);
    SetField(kPropEnemyState, boss, state);
    if (hp > 0) SetField(kPropHp, boss, hp);
    SetPosition3(x, y, z, boss);
}

// The boss's body in the picture's records, with the place it is drawn at.
DrawRecord BossBody(const std::vector<DrawRecord>& drawn) {
    const auto body = Sprites(drawn, sprite::kBossPart, sprite::kBossPart);
    EXPECT_EQ(body.size(), 1u);
    return body.empty() ? DrawRecord{} : body[0];
}

// Its two hands, the left one first.
std::vector<DrawRecord> BossHands(const std::vector<DrawRecord>& drawn) {
    const auto hands = Sprites(drawn, sprite::kBossPart + 7, sprite::kBossPart + 7);
    EXPECT_EQ(hands.size(), 2u);
    return SortedBy(hands, kDrawX);
}

TEST(PlayPictures, BossRaisesAHandBeforeItsSlam) {
    std::vector<DrawRecord> drawn;
    const auto pic = BossArena(
        70,
        [](int b) {
            PoseBoss(b, 7, 100000, 320, 64, -30);
            SetField(45, b, 0);
        },
        [](int b, int n) {
            if (n == 1) SetField(32, b, 9);
        },
        &drawn);
    EXPECT_TRUE(WritePicture(pic, "boss_slam_warning.png"));
    const DrawRecord body = BossBody(drawn);
    const int bx = body.w[kDrawX], by = body.w[kDrawY];
    // The left hand is drawn up level with the body, far out to its side, above the other.
    const auto hands = BossHands(drawn);
    ASSERT_EQ(hands.size(), 2u);
    EXPECT_LT(hands[0].w[kDrawX], bx - 160);
    EXPECT_LE(std::abs(hands[0].w[kDrawY] - by), 24);
    EXPECT_LT(hands[0].w[kDrawY], hands[1].w[kDrawY]);
    // Where it will fall is marked on the floor: five points down the column 80 px to the
    // body's left, 32 px apart, and nowhere else.
    const auto marks = SortedBy(Sprites(drawn, sprite::kTargetMark, sprite::kTargetMark), kDrawY);
    ASSERT_EQ(marks.size(), 5u);
    for (size_t k = 0; k < marks.size(); ++k) {
        EXPECT_EQ(marks[k].w[kDrawX], bx - 80) << k;
        EXPECT_EQ(marks[k].w[kDrawY], marks[0].w[kDrawY] + 32 * static_cast<int>(k)) << k;
        EXPECT_TRUE(InPicture(marks[k], pic)) << k;
    }
    EXPECT_GT(marks[0].w[kDrawY], by + 200) << "on the floor below it";
}

TEST(PlayPictures, BossMarksTheRingsOfItsStamp) {
    std::vector<DrawRecord> drawn;
    const auto pic = BossArena(
        70,
        [](int b) {
            PoseBoss(b, 4, 160000, 320, 160, -120);
            SetField(kPropEnemyStateTime, b, 0);
        },
        {}, &drawn);
    EXPECT_TRUE(WritePicture(pic, "boss_stamp_warning.png"));
    // Risen above the floor, its shadow marks where it comes down: the higher of the two under
    // it (the lower one is its body's own).
    const DrawRecord body = BossBody(drawn);
    int cx = body.w[kDrawX], cy = INT32_MAX;
    for (const DrawRecord& d : Sprites(drawn, sprite::kShadow + 4, sprite::kShadow + 4))
        if (d.w[kDrawX] == cx) cy = std::min(cy, d.w[kDrawY]);
    ASSERT_NE(cy, INT32_MAX) << "the shadow where it lands";
    EXPECT_LT(body.w[kDrawY], cy - 120);
    // The rings its landing sets off are marked round that point: radius 96, 128, 160 and 192
    // px with 6, 7, 8 and 9 marks. Every mark away from the point is on one of them, and the two
    // inner rings are whole in the picture.
    const struct { int radius, marks; } rings[] = {{96, 6}, {128, 7}, {160, 8}, {192, 9}};
    int onRings = 0, away = 0;
    for (int r = 0; r < 4; ++r) {
        int n = 0, shown = 0;
        for (const DrawRecord& d : Sprites(drawn, sprite::kTargetMark, sprite::kTargetMark)) {
            const double dist = std::hypot(d.w[kDrawX] - cx, d.w[kDrawY] - cy);
            if (r == 0 && dist > 48) away += 1;
            if (std::abs(dist - rings[r].radius) > 2) continue;
            n += 1;
            shown += InPicture(d, pic);
        }
        EXPECT_EQ(n, rings[r].marks) << "ring of " << rings[r].radius;
        if (r < 2) {
            EXPECT_EQ(shown, rings[r].marks) << "ring of " << rings[r].radius;
        }
        onRings += n;
    }
    EXPECT_EQ(away, onRings);
}

TEST(PlayPictures, BossPhaseChange) {
    std::vector<DrawRecord> drawn;
    const auto pic = BossArena(
        130, [](int b) { PoseBoss(b, 18, 40000, 320, 64, -30); }, {}, &drawn);
    EXPECT_TRUE(WritePicture(pic, "boss_phase_change.png"));
    const DrawRecord body = BossBody(drawn);
    const int bx = body.w[kDrawX], by = body.w[kDrawY];
    // Its arms have fallen: both hands hang straight down from the shoulders, far below it.
    const auto hands = BossHands(drawn);
    ASSERT_EQ(hands.size(), 2u);
    for (int i = 0; i < 2; ++i) {
        EXPECT_LE(std::abs(hands[i].w[kDrawX] - (bx + (i == 0 ? -40 : 40))), 8) << i;
        EXPECT_GT(hands[i].w[kDrawY], by + 250) << i;
        EXPECT_TRUE(InPicture(hands[i], pic)) << i;
    }
    // Bursts go off about its body: a cloud of sparks at least.
    int sparks = 0;
    for (const DrawRecord& d : Sprites(drawn, sprite::kSpark, sprite::kSpark + 7))
        sparks += std::hypot(d.w[kDrawX] - bx, d.w[kDrawY] - by) < 128;
    EXPECT_GE(sparks, 8);
}

TEST(PlayPictures, BossSecondFormWithSatellitesAndSparks) {
    const auto pic = BossArena(110, [](int b) { PoseBoss(b, 20, 0, 320, 80, 0); });
    EXPECT_TRUE(WritePicture(pic, "boss_second_form.png"));
    EXPECT_GT(Colors(pic, 100, 0, 540, 300), 32) << "satellites and sparks";
}

TEST(PlayPictures, UfoBeamAndBigLeafHop) {
    GameHarness h(Window(1));
    ASSERT_EQ(h.Start(), 0);
    PlayScene s;
    int ufo = -1, leaf = -1;
    std::vector<DrawRecord> drawn;
    const auto pic = Play(
        h,
        [&] {
            s.Build(0xffffffffu);
            ufo = SpawnStageObject(s.entryX + 128, s.entryY + 224, 9, 10);
            SetPosition3(s.entryX + 128, s.entryY + 224, 120, ufo);
            SetField(kPropEnemyState, ufo, 1);
            leaf = SpawnStageObject(s.entryX + 352, s.entryY + 224, 9, 12);
            SetField(kPropVariant, leaf, 1);
            SetObjectHp(leaf, 20000);
            // Standing until its hop at frame 110 of the run, pictured in the air.
            SetField(kPropAge, leaf, -110);
            SetField(28, leaf, 100);
        },
        120,
        [&](int) {
            SetField(kPropGuardTimer, s.player, 2);
            RunLargeEnemies();
        },
        &drawn);
    EXPECT_TRUE(WritePicture(pic, "ufo_beam_big_leaf.png"));
    // The saucer's beam: a column of pieces down from it, 32 px apart.
    const auto saucer = Sprites(drawn, sprite::kSaucer, sprite::kSaucer);
    ASSERT_EQ(saucer.size(), 1u);
    const auto beam = SortedBy(Sprites(drawn, sprite::kBeam, sprite::kBeam), kDrawY);
    ASSERT_GE(beam.size(), 3u);
    for (size_t k = 0; k < beam.size(); ++k) {
        EXPECT_EQ(beam[k].w[kDrawX], saucer[0].w[kDrawX]) << k;
        EXPECT_EQ(beam[k].w[kDrawY], beam[0].w[kDrawY] + 32 * static_cast<int>(k)) << k;
        EXPECT_TRUE(InPicture(beam[k], pic)) << k;
    }
    EXPECT_GT(beam[0].w[kDrawY], saucer[0].w[kDrawY]);
    EXPECT_LE(beam[0].w[kDrawY], saucer[0].w[kDrawY] + 32);
    // The big leaf in its hop: its body well above its shadow (46 px above it standing), the
    // shadow smaller than on the ground.
    const auto body = Sprites(drawn, sprite::kBigLeaf, sprite::kBigLeaf + 3);
    ASSERT_EQ(body.size(), 1u);
    EXPECT_TRUE(InPicture(body[0], pic));
    const auto shadows = Sprites(drawn, sprite::kShadow + 4, sprite::kShadow + 4);
    const auto shadow = std::find_if(shadows.begin(), shadows.end(), [&](const DrawRecord& d) {
        return d.w[kDrawX] == body[0].w[kDrawX];
    });
    ASSERT_NE(shadow, shadows.end());
    EXPECT_GT(shadow->w[kDrawY] - body[0].w[kDrawY], 46 + 16) << "in the air";
    EXPECT_LT(shadow->w[kDrawScale], 2500);
}

}  // namespace
}  // namespace velmora
