// The title at every window size OPTIONS offers, presented and written as a PNG for people to
// look at (title_WxH.png in the build's test-output folder): the title's own art, the panel's
// sign, the items and the logo, lies whole inside the picture once it has settled.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/core/draw_list.h"
#include "game/core/sprite_ids.h"
#include "game/core/sprite_layout.h"
#include "platform/testing.h"
#include "tests/game/harness/game_harness.h"
#include "tests/game/harness/pictures.h"

namespace velmora {
namespace {

using velmora_test::Frame;
using velmora_test::GameHarness;
using velmora_test::HarnessSettings;

struct OfferedSize {
    int row;  // of the window-size table, settings word 17
    int width, height;
};

// Every row of the window-size table, as OPTIONS offers them.
const OfferedSize kOfferedSizes[] = {{0, 320, 240},   {1, 640, 480},   {2, 800, 600},
                                     {3, 1024, 768},  {4, 1280, 1024}, {5, 1600, 1200},
                                     {6, 1920, 1080}, {7, 1920, 1200}};

// The sign's inner color (the oval inside its rim), found nowhere else on the title.
constexpr uint32_t kSignInner = 0x543468u;

// The picture a sprite's cut gives, by sprite id.
SpriteCut CutOf(int32_t id) {
    for (const SpriteCut& c : AllSpriteCuts())
        if (c.id == id) return c;
    return SpriteCut{id, -1, 0, 0, 0, 0};
}

struct PlacedArt {
    int32_t sprite;
    int left, top, right, bottom;  // the rectangle it covers, right and bottom exclusive
};

std::string DescribeArt(const PlacedArt& a) {
    return "sprite " + std::to_string(a.sprite) + " at (" + std::to_string(a.left) + ", " +
           std::to_string(a.top) + ") - (" + std::to_string(a.right) + ", " +
           std::to_string(a.bottom) + ")";
}

class TitlePictures : public ::testing::TestWithParam<OfferedSize> {};

TEST_P(TitlePictures, TheTitlesArtIsWholeInThePicture) {
    const OfferedSize size = GetParam();
    HarnessSettings s;
    s.windowSize = size.row;
    s.desktopWidth = 1920;  // every offered size fits: each is a window, none full screen
    s.desktopHeight = 1200;
    GameHarness h(s);
    ASSERT_EQ(h.Start(), 0);
    // Frame 90 of the title: the panel has slid in and the logo has shrunk and stopped shaking.
    plat::testing::PresentedPicture pic;
    std::vector<DrawRecord> drawn;
    h.Run([&](Frame& f) {
        if (f.scene != 91) return;
        pic = plat::testing::LastPresentedPicture();
        // The records the picture was drawn from, as the top of the next frame sees them.
        for (int r = kDrawListHeads; r < GetDrawRecordCount(); ++r)
            drawn.push_back(GetDrawRecord(r));
        f.Stop();
    });
    ASSERT_EQ(pic.width, size.width);
    ASSERT_EQ(pic.height, size.height);
    const std::string name =
        "title_" + std::to_string(size.width) + "x" + std::to_string(size.height) + ".png";
    EXPECT_TRUE(velmora_test::WritePicture(pic, name));

    std::vector<PlacedArt> art;
    int signs = 0, items = 0, logos = 0;
    for (const DrawRecord& d : drawn) {
        const int32_t sprite = d.w[kDrawSprite] & kSpriteIdMask;
        const bool item = sprite >= sprite::kTitleItem && sprite < sprite::kTitleItem + 8;
        if (sprite != sprite::kPanelTitle && sprite != sprite::kLogo && !item) continue;
        if (d.w[kDrawKind] != kRecordRotated) continue;
        signs += sprite == sprite::kPanelTitle;
        items += item;
        logos += sprite == sprite::kLogo;
        // Drawn centred on (x, y) at its scale.
        const SpriteCut cut = CutOf(sprite);
        const int w = cut.w * d.w[kDrawScale] / 1000, hgt = cut.h * d.w[kDrawScale] / 1000;
        const int left = d.w[kDrawX] - w / 2, top = d.w[kDrawY] - hgt / 2;
        art.push_back({sprite, left, top, left + w, top + hgt});
    }
    EXPECT_EQ(logos, 1);
    EXPECT_GE(items, 3);
    // The sign shows wherever the panel leaves it room; a 240-line screen has none above the
    // first item, and shows none.
    EXPECT_EQ(signs, size.height >= 480 ? 1 : 0);
    for (const PlacedArt& a : art) {
        EXPECT_GE(a.left, 0) << DescribeArt(a);
        EXPECT_GE(a.top, 0) << DescribeArt(a);
        EXPECT_LE(a.right, size.width) << DescribeArt(a);
        EXPECT_LE(a.bottom, size.height) << DescribeArt(a);
        if (a.sprite != sprite::kPanelTitle) continue;
        // And it is seen, not covered: its oval shows in the picture, inside its rectangle.
        int inner = 0, outside = 0;
        for (int y = 0; y < pic.height; ++y)
            for (int x = 0; x < pic.width; ++x) {
                if (pic.rgb[static_cast<size_t>(y) * pic.width + x] != kSignInner) continue;
                const bool in = x >= a.left && x < a.right && y >= a.top && y < a.bottom;
                (in ? inner : outside) += 1;
            }
        EXPECT_GT(inner, 4000) << DescribeArt(a);  // 4,880 pixels when nothing covers it
        EXPECT_EQ(outside, 0);
        // Nor does it cover an item.
        for (const PlacedArt& b : art) {
            if (b.sprite < sprite::kTitleItem || b.sprite >= sprite::kTitleItem + 8) continue;
            EXPECT_TRUE(a.bottom <= b.top || b.bottom <= a.top || a.right <= b.left ||
                        b.right <= a.left)
                << DescribeArt(a) << " and " << DescribeArt(b);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryOfferedSize, TitlePictures, ::testing::ValuesIn(kOfferedSizes),
                         [](const ::testing::TestParamInfo<OfferedSize>& info) {
                             return std::to_string(info.param.width) + "x" +
                                    std::to_string(info.param.height);
                         });

}  // namespace
}  // namespace velmora
