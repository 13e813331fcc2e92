// The HUD over the play field, the unlock banner, and the menus' backdrop and panel frame.
#include "game/play/hud.h"

#include <algorithm>
#include <cmath>

#include "game/core/config.h"
#include "game/core/draw_list.h"
#include "game/core/game_vars.h"
#include "game/core/message_store.h"
#include "game/core/object_pool.h"
#include "game/core/sound_cue.h"
#include "game/core/sprite_ids.h"
#include "game/play/draw_private.h"
#include "game/play/game_flow.h"
#include "game/play/players.h"

namespace velmora {

namespace {

namespace sp = sprite;

// Draws everything over the play field and behind the menus by queuing sprites, numbers and
// rectangles on numbered layers. Each queue call returns a record index, which is then tinted,
// stretched or given its digit set. DrawHud reads game variables and player fields each frame for
// the player panels, time, keys, world clock dials, chain count, tally, ending line and noise
// covers. Unlock records an item in the settings and starts the banner's countdown, which
// DrawUnlockBanner spends one frame per call. DrawMenuBackdrop lays sky, ground, a sliding panel
// frame and a swaying leaf pattern; the banner's timer and item are the only state kept between
// calls.
constexpr int kHudLayer = 24;
constexpr int kTallyLayer = 21;
constexpr int kBannerLayer = 31;
constexpr int kUnlockLine = 30;
constexpr int kConfigRank = 32;
constexpr int kConfigFlags = 33;
constexpr int kConfigUnlocked = 44;
// When this bit of settings word 33 is set, the unlock banner is drawn without its dark strip.
constexpr uint32_t kConfigInPlay = 0x10;
constexpr uint32_t kScoreColor = 0xffff7fffu;
constexpr uint32_t kWhite = 0xffffffffu;

// The panel's sign: the half height of its 64-line picture, how far above the frame's top its
// centre hangs, and the lowest its centre may come, 8 lines below the frame's top, where its foot
// meets the panel's first row and stays clear of it (the title's first item begins 40 lines below
// the top, the options' rows 44).
constexpr int kSignHalfHeight = 32;
constexpr int kSignAbove = 63;
constexpr int kSignLowest = 8;

// Frames the unlock banner has left and the item it names; the item goes back to 0 when the timer
// reaches 0.
struct BannerState {
    int timer = 0;
    int item = 0;
};
BannerState g_banner;

// Keeps the colour's red, green and blue bytes and puts the alpha, passed through ClampChannel, in
// the low byte; callers may hand in alphas outside a byte, such as a fading dial's alpha - 8 *
// roll.
uint32_t WithAlpha(uint32_t color, int64_t alpha) {
    return (color & 0xffffff00u) | ClampChannel(alpha);
}

// A single digit sprite of a digit set; the value is kept to 0..9 so it stays in the set.
int32_t Digit(int32_t first, int64_t v) {
    return first + static_cast<int32_t>(std::clamp<int64_t>(v, 0, 9));
}

// The value is clamped to 0..max before queuing so it never needs more digits than given
// (1234567890 shows as 999999999); the record then gets its digit set's first sprite and the
// spacing between digits.
int Number(int x, int y, int layer, int64_t value, int digits, bool pad, int32_t first, int pitch,
           int64_t max) {
    const int r = QueueNumber(x, y, layer, static_cast<int32_t>(std::clamp<int64_t>(value, 0, max)),
                              digits, pad);
    SetRecordAngleScale(r, first, pitch);
    return r;
}

void Tinted(int r, uint32_t color) {
    SetRecordColor(r, color);
}

// One player's panel, anchored 28 pixels right of the screen's middle and 48 above its bottom. The
// life bar is stretched to the shown hp in pixels, at most 100; a shown maximum under 100 gets a
// cap and a half-transparent black rectangle from there to 100, so a maximum of 60 shades x + 83
// to x + 123.
void DrawPlayerPanel(int p, int w, int h) {
    const int x = w / 2 + 28, y = h - 48;
    const int32_t score = GetGameVar(kGameVarScore0 + p);
    // A score of 0 is left out, leaving only the settings' last digit.
    if (score > 0)
        Tinted(Number(x + 50, y + 16, kHudLayer, score, 9, false, sp::kSmallDigit, 6, 999999999),
               kScoreColor);
    // The score reads as ten times the points: the last digit comes from the settings.
    Tinted(
        QueueSprite(x + 104, y + 16, kHudLayer, Digit(sp::kSmallDigit, GetConfigVar(kConfigRank))),
        kScoreColor);
    // Lives show as one digit, so Digit keeps 12 lives at 9.
    Tinted(QueueSprite(x + 8, y + 11, kHudLayer, Digit(sp::kDigit, GetGameVar(kGameVarLives + p))),
           0xff7f7fffu);
    const int32_t life = std::min(GetPlayerField(p, kPropShownHp), 100);
    if (life > 0) {
        const int r = QueueSprite(x + 23, y + 6, kHudLayer, sp::kLifeBar);
        SetRecordStretch(r, x + 23 + life, y + 12);
    }
    const int32_t max = GetPlayerField(p, kPropShownMaxHp);
    if (max > 0 && max < 100) {
        QueueSprite(x + 23 + max, y + 6, kHudLayer, sp::kLifeCap);
        Tinted(QueueRectangle(x + 23 + max, y + 6, x + 123, y + 12, kHudLayer, true), 0x00000080u);
    }
    // Three counters per player, stored from kGameVarShotLevel four variables apart per counter
    // and indexed by player; each has its own x offset and colour and shows only when positive.
    constexpr struct {
        int dx;
        uint32_t color;
    } kStats[3] = {{26, 0xff8080ffu}, {33, 0x8080ffffu}, {40, 0xffff80ffu}};
    for (int i = 0; i < 3; ++i) {
        const int32_t v = GetGameVar(kGameVarShotLevel + 4 * i + p);
        if (v > 0)
            Tinted(QueueSprite(x + kStats[i].dx, y + 14, kHudLayer, Digit(sp::kSmallDigit, v)),
                   kStats[i].color);
    }
    // The panel pictures are queued after the digits and bars; as later records on a layer are
    // drawn first, they end up beneath them.
    QueueSprite(x + 1, y + 32, kHudLayer, sp::kHudPanelBase);
    QueueSprite(x + 1, y + 1, kHudLayer, sp::kHudPanel);
}

// A dial that shows `shown` and rolls the next one up from below over its last 31 frames.
void DrawDial(int x, int h, int32_t first, int count, int shown, int32_t into, int32_t length,
              int alpha) {
    // roll counts the frames into the dial's last 31: with length 800 and into 790, roll is 22, so
    // the shown face rises 22 lines with its alpha down by 176 while the next face comes up to 22
    // lines above the bottom.
    const int32_t roll = into - (length - 32);
    if (roll < 1) {
        Tinted(QueueSprite(x, h - 32, kHudLayer, first + shown), WithAlpha(kWhite, alpha));
        return;
    }
    Tinted(QueueSprite(x, h - 32 - roll, kHudLayer, first + shown),
           WithAlpha(kWhite, alpha - 8 * roll));
    // The modulo wraps the last face to the first: face 11 of 12 rolls into face 0.
    Tinted(QueueSprite(x, h - roll, kHudLayer, first + (shown + 1) % count),
           WithAlpha(kWhite, alpha));
}

void DrawClock(int w, int h) {
    (void)w;
    // Faded while a player stands on the screen where the clock is.
    int alpha = 255;
    // Players whose slot is below 1 are skipped; any other standing within 96 pixels of the
    // screen's bottom-left corner halves the dials' alpha.
    for (int p = 0; p < kPlayerCount; ++p) {
        if (GetPlayerSlot(p) < 1) continue;
        int32_t x, y;
        GetPlayerPosition(p, &x, &y);
        WorldToScreen(&x, &y);
        if (x < 96 && y > h - 96) alpha = 128;
    }
    // The clock is brought into 0..9600 even when negative (-100 gives 9500): 12 faces of 800
    // frames on the first dial, four badge faces changing every 200 frames on the second. c = 1650
    // shows face 2, 50 frames in, and badge face 0.
    const int32_t c =
        static_cast<int32_t>((int64_t{GetGameVar(kGameVarClock)} % 9600 + 9600) % 9600);
    DrawDial(16, h, sp::kClockPhase, 12, c / 800, c % 800, 800, alpha);
    DrawDial(48, h, sp::kStageBadge, 4, (c / 200) & 3, c % 200, 200, alpha);
    Tinted(QueueSprite(80, h - 32, kHudLayer, sp::kClockPlateEnd), WithAlpha(kWhite, alpha));
    Tinted(QueueSprite(0, h - 32, kHudLayer, sp::kClockPlate), WithAlpha(kWhite, alpha));
}

void DrawTally(int w, int h) {
    // One more line shows every 30 frames of the phase, up to four: at 75 frames two lines show. A
    // line whose value is not positive is skipped but keeps its row, 40 lines below the one
    // before.
    const int32_t t = GetGameVar(kGameVarPhaseTime);
    const int lines = static_cast<int>(std::clamp<int64_t>(t / 30, 0, 4));
    int64_t lives = 0;
    for (int p = 0; p < kPlayerCount; ++p) lives += GetGameVar(kGameVarLives + p);
    // The time line shows what the tally pays (a third on the easiest difficulty).
    const int64_t values[4] = {
        TallyTimeBonus(GetGameVar(kGameVarTimeLeft)), lives * 500,
        int64_t{GetGameVar(kGameVarDropsTaken)} * 10,
        (static_cast<uint32_t>(GetGameVar(kGameVarMasterFlags)) & (1u << 28)) ? 0 : 1000};
    // Each value is drawn times ten, like the score; the fourth line pays 1000 unless bit 28 of
    // the master flags is set.
    for (int i = 0; i < lines; ++i) {
        if (values[i] <= 0) continue;
        const int y = h / 4 + 40 * i;
        QueueSprite(w / 2 - 64, y + 16, kTallyLayer, sp::kTallyLabel + i);
        Number(w / 2 + 16, y, kTallyLayer, values[i] * 10, 8, false, sp::kLargeDigit, 14, 99999999);
    }
    // The tally sits on the menu backdrop in its noise-filled mode, the panel sliding in over the
    // phase's first 30 frames.
    DrawMenuBackdrop(1, t);
}

void DrawResult(int w, int h) {
    // Shown only from stage 5 on, and only after 180 frames of the phase.
    if (GetGameVar(kGameVarStage) < 5 || GetGameVar(kGameVarPhaseTime) < 181) return;
    const int x = w / 2 - 80, y = h / 2 + 40;
    QueueSpriteText(x, y, kHudLayer, 195);
    // More runs than the ending counts still read as at most 100 %.
    const int64_t percent =
        std::clamp<int64_t>(int64_t{GetGameVar(kGameVarPowerUps)} * 100 / 40, 0, 100);
    // A percentage of 40 power-ups, so 30 gives 75; exactly 100 gets its own tint.
    Tinted(QueueNumber(x + 112, y, kHudLayer, static_cast<int32_t>(percent), 3, false),
           percent == 100 ? 0xffcf7fffu : 0xffff7fffu);
    QueueSprite(x + 145, y, kHudLayer, sp::kPercent);
}

// Covers the rectangle with 32-pixel noise tiles, each picked anew by Random on every call, so the
// cover flickers frame to frame; the last row and column may run past the rectangle's edge.
void NoiseTiles(int x0, int y0, int x1, int y1, int layer, uint32_t color) {
    for (int y = y0; y < y1; y += 32)
        for (int x = x0; x < x1; x += 32)
            Tinted(QueueSprite(x, y, layer, sp::kNoise + Random(6)), color);
}

}  // namespace

void DrawHud() {
    int w, h;
    GetScreenExtent(&w, &h);
    const int32_t t = GetGameVar(kGameVarAge);
    const int32_t phase = GetGameVar(kGameVarPhase);
    // A panel is drawn only for players whose next-life variable is positive.
    for (int p = 0; p < kPlayerCount; ++p)
        if (GetGameVar(kGameVarNextLife + p) > 0) DrawPlayerPanel(p, w, h);

    const int32_t time = GetGameVar(kGameVarTimeLeft);
    // Time left is kept in frames and shown as whole seconds in three padded digits.
    const int r =
        Number(w / 2 - 21, h - 40, kHudLayer, time / 60, 3, true, sp::kLargeDigit, 14, 999);
    // Under 599 frames, just under ten seconds, the time turns red for four of every eight frames
    // of the game's age.
    if (time < 599 && (t & 7) < 4) Tinted(r, 0xff0000ffu);

    constexpr uint32_t kKeyColors[4] = {0xff8080ffu, 0x8080ffffu, 0x80f080ffu, 0xffff80ffu};
    // Bits 24 to 27 of the stage flags are the four keys, drawn 16 pixels apart, each in its own
    // colour.
    const uint32_t keys = static_cast<uint32_t>(GetGameVar(kGameVarStageFlags));
    for (int k = 0; k < 4; ++k)
        if (keys & (1u << (24 + k)))
            Tinted(QueueSprite(w / 2 + 16 * k - 31, h - 56, kHudLayer, sp::kKeyIcon),
                   kKeyColors[k]);

    DrawClock(w, h);

    const int32_t chainTime = GetGameVar(kGameVarChainTimer);
    const int32_t chain = GetGameVar(kGameVarChain);
    // Shown only while the chain timer runs and the chain is longer than one.
    if (chainTime > 0 && chain > 1) {
        // The alpha is eight times the timer: with 10 frames left it draws at 80.
        const uint32_t color = WithAlpha(kWhite, int64_t{chainTime} * 8);
        Tinted(Number(6, 48, kHudLayer, chain, 4, false, sp::kLargeDigit, 14, 9999), color);
        Tinted(QueueSprite(64, 48, kHudLayer, sp::kChainLabel), color);
    }

    if (phase == kPhaseTally) DrawTally(w, h);
    if (phase == kPhaseEnding) DrawResult(w, h);

    const int32_t end = GetGameVar(kGameVarEndFrames);
    // While the end frames count, a reddish noise cover has alpha four times the count, capped at
    // 192 from 48 frames on.
    if (end > 0)
        NoiseTiles(0, 0, w, h, kTallyLayer,
                   WithAlpha(0x7f3f3f00u, std::min<int64_t>(int64_t{end} * 4, 192)));
    // Phases before play get white noise, which moves up to the tally layer while the end cover is
    // also on.
    if (phase < kPhasePlay) NoiseTiles(0, 0, w, h, end > 0 ? kTallyLayer : 0, kWhite);
}

void Unlock(int n) {
    // Items outside 0..31 have no bit in the settings word and are ignored; an item already
    // unlocked is ignored too, so the banner and sound come once per item.
    if (n < 0 || n > 31) return;
    const uint32_t bits = static_cast<uint32_t>(GetConfigVar(kConfigUnlocked));
    if (bits & (1u << n)) return;
    SetConfigVar(kConfigUnlocked, static_cast<int32_t>(bits | (1u << n)));
    CopyMessageRaw(kUnlockLine, n);
    g_banner.timer = kUnlockBannerFrames;
    g_banner.item = n;
    PlaySeAt(0, 0, 4);
}

void DrawUnlockBanner() {
    if (g_banner.timer <= 0) return;
    const int timer = g_banner.timer;
    // f rises over the first frames (timer 170 gives 10), stays 16 through the middle and falls
    // with the timer over the last 16; a = 16f capped at 255, so the middle frames draw at 255.
    const int f = timer >= 165 ? kUnlockBannerFrames - timer : std::min(timer, 16);
    const int a = std::min(16 * f, 255);
    // The dark strip along the bottom is drawn only outside play, at half the text's alpha.
    if (!(static_cast<uint32_t>(GetConfigVar(kConfigFlags)) & kConfigInPlay))
        Tinted(QueueRectangle(0, 464, 640, 480, kBannerLayer, true), WithAlpha(0x0f0fc000u, a / 2));
    Tinted(QueueSpriteText(160, 464, kBannerLayer, 256 + g_banner.item), WithAlpha(0xffff7f00u, a));
    Tinted(QueueMessageLine(272, 465, kBannerLayer, kUnlockLine), WithAlpha(kWhite, a));
    // Counted down after drawing; at 0 the item is cleared so GetUnlockBannerItem reads 0 with no
    // banner up.
    if (--g_banner.timer == 0) g_banner.item = 0;
}

int GetUnlockBannerTimer() {
    return g_banner.timer;
}

int GetUnlockBannerItem() {
    return g_banner.item;
}

int PanelSignDrop(int top) {
    // The sign's centre is kept at least its half height below the screen's top; the drop is how
    // far that moves it. A top of 705 gives 0; 24 (480 lines) gives centre 32, drop 71; -36 (240
    // lines) puts the centre 68 below the top, past the 8 allowed, so -1.
    const int center = std::max(top - kSignAbove, kSignHalfHeight);
    return center <= top + kSignLowest ? center - (top - kSignAbove) : -1;
}

void DrawPanelFrame(int x, int y, int w, int h, int signDrop) {
    if (signDrop >= 0)
        QueueRotatedSprite(x + w / 2, y - kSignAbove + signDrop, kHudLayer, sp::kPanelTitle, 1000,
                           0);
    // Corners go round clockwise from the top-left, each turned a further quarter so one corner
    // picture serves all four.
    const int corners[4][2] = {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}};
    for (int i = 0; i < 4; ++i)
        QueueRotatedSprite(corners[i][0], corners[i][1], kHudLayer, sp::kPanelCorner, 1000,
                           i * kAngleQuarterTurn);
    // Each edge is stretched between points 32 in from its corners; the bottom and right edges run
    // from their far end back, the reverse of the top and left.
    SetRecordStretch(QueueSprite(x + 32, y - 32, kHudLayer, sp::kPanelEdgeH), x + w - 32, y + 32);
    SetRecordStretch(QueueSprite(x + w - 32, y + h + 32, kHudLayer, sp::kPanelEdgeH), x + 32,
                     y + h - 32);
    SetRecordStretch(QueueSprite(x - 32, y + 32, kHudLayer, sp::kPanelEdgeV), x + 32, y + h - 32);
    SetRecordStretch(QueueSprite(x + w + 32, y + h - 32, kHudLayer, sp::kPanelEdgeV), x + w - 32,
                     y + 32);
    QueueSprite(x, y, 20, sp::kWindow);
}

void DrawMenuBackdrop(int mode, int t) {
    int w, h;
    GetScreenExtent(&w, &h);
    // The 480 by 360 panel is centred across the screen, its top 96 lines above a quarter of the
    // height; the ground starts 240 lines below that top.
    const int cx = w / 2 - 240, cy = h / 4 - 96;
    // The strip repeats every 1024 pixels from a start at or left of -512.
    int sx = w / 2 - 1024 * ((w / 2 + 512 + 1023) / 1024);
    // For w = 640 the start is 320 - 1024 = -704, so strips go at -704 and 320; a start past w +
    // 512 ends the loop.
    for (; sx <= w + 512; sx += 1024) QueueRotatedSprite(sx, cy - 40, 0, sp::kTitleStrip, 1000, 0);
    Tinted(QueueRectangle(0, cy + 240, w, h, 0, true), 0x104030ffu);
    for (int x = 0; x < w + 48; x += 96) {
        const int q = (x / 96) & 1;
        const int r = QueueRotatedSprite(x, cy + 440, 13 + q, 3142, (2 + q) * 1000, 0);
        Tinted(r, AddToColor(0x000000ffu, 64 * q + 128, 64 * q + 128, 64 * q + 128));
    }
    // The slide's extra size: 960 pixels at t = 0, 32 at t = 29, none from t = 30.
    const int s = t < 30 ? (30 - t) * 32 : 0;
    // The sign's drop is that of the panel at rest, so it slides in with the frame.
    DrawPanelFrame(cx - s, cy - s, 480 + 2 * s, 360 + 2 * s, PanelSignDrop(cy));
    // Layer 21, which takes the noise or the emblem, is clipped to a rectangle starting at the
    // panel's moving corner.
    SetLayerClipRect(21, cx - s, cy - s, cx + 3 * s + 480, cy + 3 * s + 360);
    if (mode == 1) {
        NoiseTiles(cx - s, cy - s, cx + 2 * s + 480, cy + 2 * s + 360, 21, kWhite);
    } else {
        Tinted(QueueRotatedSprite(cx + 280, cy + 180, 21, sp::kPanelEmblem, 1000, 0), 0xffffff80u);
    }
    // A sky behind it all: without it the sliding panel would leave its trail above the
    // ground. Queued last, so it is drawn first on its layer.
    constexpr int kBands = 8;
    const int horizon = cy + 240;
    for (int i = 0; i < kBands; ++i) {
        // Eight bands from the top to the horizon, each brighter than the last: band 0 is
        // 0x385098ff, band 7 0x7ea4d0ff; a band with no height is skipped.
        const int top = horizon * i / kBands, bottom = horizon * (i + 1) / kBands;
        const uint32_t color = (static_cast<uint32_t>(56 + 10 * i) << 24) |
                               (static_cast<uint32_t>(80 + 12 * i) << 16) |
                               (static_cast<uint32_t>(152 + 8 * i) << 8) | 0xffu;
        if (bottom > top) Tinted(QueueRectangle(0, top, w, bottom, 0, true), color);
    }
    // The leaf pattern starts 360 + s lines below a quarter of the height, so it slides with the
    // panel.
    DrawBackdropPattern(t, 360 + s);
}

void DrawBackdropPattern(int t, int y0) {
    int w, h;
    GetScreenExtent(&w, &h);
    // Columns 192 apart, centred: for w = 640 the left column is at 320 - 3 * 96 = 32.
    const int left = w / 2 - (w / 192) * 96;
    int k = 0;
    uint32_t color = 0x8080a0ffu;
    int row = 0;
    // Rows 80 apart run from y0 below a quarter of the height to past the bottom; even rows start
    // 96 further left so rows stagger, and each row is 16 lighter per channel than the one above.
    for (int y = h / 4 + y0; y < h + 96; y += 80, ++row) {
        for (int x = left - (row % 2 == 0 ? 96 : 0); x < w + 96; x += 192, ++k) {
            // k counts every leaf drawn, so its 23-frame phase offset keeps neighbours from
            // swaying together; each leaf strays up to 8 pixels on a 128-frame period across and a
            // 96-frame period down, drawn at its row's depth.
            const double a = t + 23.0 * k;
            const int px = x + static_cast<int>(8 * std::sin(a * kPi / 64));
            const int py = y + static_cast<int>(8 * std::cos(a * kPi / 48));
            Tinted(QueueSpriteAtDepth(px, py, 26, sp::kBackdropLeaf, y), color);
        }
        color = AddToColor(color, 16, 16, 16);
    }
}

}  // namespace velmora
