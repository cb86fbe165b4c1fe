// The desktop's icons (shell/desktop/icons, installed into the hicolor theme) show the window's
// mark: the 32-pixel file is the window icon itself, and the larger ones, brought down to 32
// pixels, fall on the same pixels. make-icons.py draws them; a changed mark without new files
// fails here.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vel/dispatch/app_context.hpp"

namespace {

using vel::dispatch::kIconSize;

struct Image {
  int size = 0;
  std::vector<std::uint8_t> rgba;  // size × size pixels
};

// The file's pixels as 8-bit RGBA, or a failed check.
Image load(const std::string& name) {
  const std::string path = std::string(VEL_DESKTOP_ICON_DIR) + "/" + name;
  GError* error = nullptr;
  std::unique_ptr<GdkPixbuf, decltype(&g_object_unref)> pixbuf(gdk_pixbuf_new_from_file(path.c_str(), &error),
                                                              &g_object_unref);
  if (!pixbuf) {
    ADD_FAILURE() << path << ": " << (error ? error->message : "unreadable");
    if (error) g_error_free(error);
    return {};
  }
  Image image;
  const int width = gdk_pixbuf_get_width(pixbuf.get());
  EXPECT_EQ(gdk_pixbuf_get_height(pixbuf.get()), width) << path;
  EXPECT_TRUE(gdk_pixbuf_get_has_alpha(pixbuf.get())) << path;
  EXPECT_EQ(gdk_pixbuf_get_n_channels(pixbuf.get()), 4) << path;
  if (gdk_pixbuf_get_n_channels(pixbuf.get()) != 4) return {};
  image.size = width;
  const int stride = gdk_pixbuf_get_rowstride(pixbuf.get());
  const guchar* px = gdk_pixbuf_read_pixels(pixbuf.get());
  for (int y = 0; y < width; ++y) image.rgba.insert(image.rgba.end(), px + y * stride, px + y * stride + width * 4);
  return image;
}

TEST(DesktopIcons, TheSmallIconIsTheWindowIcon) {
  const Image icon = load("32x32.png");
  ASSERT_EQ(icon.size, kIconSize);
  const vel::dispatch::IconRgba window = vel::dispatch::default_icon_rgba();
  EXPECT_TRUE(std::equal(icon.rgba.begin(), icon.rgba.end(), window.begin(), window.end()));
}

// Each 32-pixel block of a larger icon, averaged, is nearer white where the window icon's pixel
// is white and nearer orange where it is orange; only pixels on a stroke's edge may differ.
TEST(DesktopIcons, TheLargeIconsDrawTheSameMark) {
  const vel::dispatch::IconRgba window = vel::dispatch::default_icon_rgba();
  for (const auto& [name, size] : {std::pair{"128x128.png", 128}, std::pair{"128x128@2x.png", 256}}) {
    SCOPED_TRACE(name);
    const Image icon = load(name);
    ASSERT_EQ(icon.size, size);
    const int block = size / kIconSize;
    int differing = 0, white = 0;
    for (int y = 0; y < kIconSize; ++y) {
      for (int x = 0; x < kIconSize; ++x) {
        long green = 0;
        for (int dy = 0; dy < block; ++dy) {
          for (int dx = 0; dx < block; ++dx) {
            const std::size_t at = (static_cast<std::size_t>(y * block + dy) * size + (x * block + dx)) * 4;
            ASSERT_EQ(icon.rgba[at + 3], 255) << "transparent at " << x * block + dx << "," << y * block + dy;
            green += icon.rgba[at + 1];
          }
        }
        const bool whitish = green / (block * block) > (88 + 255) / 2;  // orange's green is 88
        const bool window_white = window[static_cast<std::size_t>(y * kIconSize + x) * 4 + 1] == 255;
        white += window_white;
        differing += whitish != window_white;
      }
    }
    EXPECT_LE(differing, white / 20) << "of " << white << " white pixels of the window icon";
    // The corners are the square's orange.
    EXPECT_EQ(icon.rgba[0], 234);
    EXPECT_EQ(icon.rgba[1], 88);
    EXPECT_EQ(icon.rgba[2], 12);
  }
}

}  // namespace
