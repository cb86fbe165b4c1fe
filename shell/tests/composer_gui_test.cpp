// The composer in the real program, with the real gateway and the fake model behind it: a large
// PNG picked in the file dialog is redrawn as a smaller JPEG and stored inline with the message,
// a PDF dropped on the window goes by its path, and the model is told about both in the
// attachment manifest of the text it receives. The message box grows with its text up to its
// limit.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "vel/protocol/base64.hpp"
#include "vel/testing/app_fixture.hpp"
#include "vel/testing/fake_model_service.hpp"
#include "vel/testing/model_script.hpp"
#include "vel/testing/real_gateway.hpp"
#include "vel/testing/support.hpp"

namespace {

using vel::testing::AppFixture;
using vel::testing::AppOptions;
using vel::testing::by_test_id;
using vel::testing::Json;
using vel::testing::ModelScript;
using namespace std::chrono_literals;

// A width x height PNG (a colour gradient) written by GdkPixbuf.
void write_png(const std::filesystem::path& path, int width, int height) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
  ASSERT_NE(pixbuf, nullptr);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      guchar* p = pixels + static_cast<std::ptrdiff_t>(y) * stride + static_cast<std::ptrdiff_t>(x) * 3;
      p[0] = static_cast<guchar>(x * 255 / width);
      p[1] = static_cast<guchar>(y * 255 / height);
      p[2] = 128;
    }
  }
  GError* error = nullptr;
  const gboolean saved = gdk_pixbuf_save(pixbuf, path.c_str(), "png", &error, nullptr);
  g_object_unref(pixbuf);
  const std::string why = error ? error->message : "";
  g_clear_error(&error);
  ASSERT_TRUE(saved) << why;
}

std::vector<std::uint8_t> from_base64(std::string text) {
  while (!text.empty() && text.back() == '=') text.pop_back();
  auto bytes = vel::protocol::base64_decode_unpadded(vel::protocol::Base64Alphabet::Standard, text);
  if (!bytes) throw std::runtime_error("not Base64: " + bytes.error());
  return std::move(*bytes);
}

struct FrameSize {
  int width = 0;
  int height = 0;
};

// The frame size in a JPEG's baseline (SOF0) or progressive (SOF2) header; none when the bytes
// are not a JPEG or hold no such header before the first scan.
std::optional<FrameSize> jpeg_frame_size(const std::vector<std::uint8_t>& b) {
  if (b.size() < 4 || b[0] != 0xFF || b[1] != 0xD8) return std::nullopt;
  std::size_t i = 2;
  while (i + 4 <= b.size()) {
    if (b[i] != 0xFF) return std::nullopt;
    const std::uint8_t marker = b[i + 1];
    if (marker == 0xFF) {  // fill byte
      ++i;
      continue;
    }
    if (marker == 0xC0 || marker == 0xC2) {
      if (i + 9 > b.size()) return std::nullopt;
      return FrameSize{.width = (b[i + 7] << 8) | b[i + 8], .height = (b[i + 5] << 8) | b[i + 6]};
    }
    if (marker == 0xDA) return std::nullopt;
    i += 2 + ((static_cast<std::size_t>(b[i + 2]) << 8) | b[i + 3]);
  }
  return std::nullopt;
}

// Every string inside a JSON value.
void collect_strings(const Json& v, std::vector<std::string>& out) {
  if (v.is_string()) out.push_back(v.get<std::string>());
  if (v.is_structured())
    for (const Json& child : v) collect_strings(child, out);
}

TEST(Composer, APickedLargeImageTravelsAsASmallerJpegAndAPdfByPathWithTheManifest) {
  vel::testing::TempDir files;
  const std::filesystem::path png = files / "holiday.png";
  const std::filesystem::path pdf = files / "report.pdf";
  write_png(png, 3000, 2000);
  vel::testing::write_file(pdf, "%PDF-1.4\n1 0 obj << /Type /Catalog >> endobj\ntrailer << /Root 1 0 R >>\n%%EOF\n");

  AppFixture app(AppOptions{.real_gateway = true,
                            .signed_in = true,
                            .extra_env = {{"VEL_TEST_PICK_FILES", png.string()}}});
  app.model().reset();
  app.model().set_script(ModelScript{.reply = "Both received."});
  app.start();
  app.session().wait_element(by_test_id("chat-view"), {.timeout = 60s});

  // The dialog answers by itself with the image, which the page reads and redraws. The PDF
  // comes as the window's drop event, sent to the page the way the shell sends it.
  app.session().find_test_id("composer-attach").click();
  vel::testing::wait_for(
      "the image attached", [&] { return Json(app.session().find_all_test_id("composer-attachment").size()); },
      [](const Json& n) { return n == 1; }, {.timeout = 60s});
  app.session().execute("window.__vel.emit('window:drag', JSON.stringify({ type: 'drop', paths: [arguments[0]] }))",
                        Json::array({pdf.string()}));
  try {
    vel::testing::wait_for(
        "both files attached",
        [&] {
          return app.session().execute(R"(
            return {
              chips: [...document.querySelectorAll('[data-testid="composer-attachment"]')].map((c) => c.title),
              notice: document.querySelector('[data-testid="composer-notice"]')?.textContent ?? '',
            })");
        },
        [](const Json& seen) { return seen["chips"].size() == 2; }, {.timeout = 60s});
  } catch (const std::exception& e) {
    FAIL() << e.what() << "\n" << app.log();
  }
  // The box grows with its text, up to 156 pixels.
  const Json heights = app.session().execute(R"(
    const box = document.querySelector('[data-testid="composer-input"]');
    const set = (text) => {
      box.value = text;
      box.dispatchEvent(new Event('input'));
      return { height: box.style.height, scrolls: box.scrollHeight > box.clientHeight };
    };
    const one = set('one line');
    const many = set(Array.from({ length: 30 }, (_, i) => `line ${i}`).join('\n'));
    set('');
    return { one, many };
  )");
  EXPECT_LT(std::stod(heights["one"].value("height", "0px")), 100.0) << heights;
  EXPECT_EQ(heights["one"].value("scrolls", true), false) << heights;
  EXPECT_EQ(heights["many"].value("height", ""), "156px") << heights;
  EXPECT_EQ(heights["many"].value("scrolls", false), true) << heights;

  app.session().find_test_id("composer-input").type("Please look at both");
  app.session().find_test_id("composer-send").click();

  // The stored conversation: the typed text with both attachments.
  const Json stored = vel::testing::wait_for(
      "the reply stored",
      [&] {
        const Json listed = app.invoke("list_conversations").value();
        if (!listed.is_array() || listed.size() != 1) return Json();
        return app.invoke("messages_for", {{"conversationId", listed[0]["id"]}}).value();
      },
      [](const Json& messages) { return messages.is_array() && messages.size() == 2; }, {.timeout = 90s});
  const Json& user = stored[0];
  EXPECT_EQ(user.value("role", ""), "user") << user.dump().substr(0, 2000);
  EXPECT_EQ(user.value("content", ""), "Please look at both");
  const Json attachments = user.value("attachments", Json::array());
  ASSERT_EQ(attachments.size(), 2u) << attachments.dump().substr(0, 2000);

  Json image;
  Json document;
  for (const Json& a : attachments) (a.value("type", "") == "image" ? image : document) = a;
  ASSERT_TRUE(image.is_object()) << attachments.dump().substr(0, 2000);
  ASSERT_TRUE(document.is_object()) << attachments.dump().substr(0, 2000);

  EXPECT_EQ(image.value("mimeType", ""), "image/jpeg");
  EXPECT_EQ(image.value("fileName", ""), "holiday.jpg");
  EXPECT_EQ(image.value("path", ""), png.string());
  const std::vector<std::uint8_t> jpeg = from_base64(image.value("content", ""));
  EXPECT_EQ(image.value("sizeBytes", std::int64_t{-1}), static_cast<std::int64_t>(jpeg.size()));
  const auto frame = jpeg_frame_size(jpeg);
  ASSERT_TRUE(frame.has_value()) << "no JPEG frame header";
  EXPECT_EQ(frame->width, 1568);
  EXPECT_EQ(frame->height, 1045);

  EXPECT_EQ(document.value("type", ""), "file");
  EXPECT_EQ(document.value("fileName", ""), "report.pdf");
  EXPECT_EQ(document.value("mimeType", ""), "application/pdf");
  EXPECT_EQ(document.value("path", ""), pdf.string());
  EXPECT_FALSE(document.contains("content"));

  // The model was told where the files are and how to treat the PDF (the gateway passes the
  // manifest on with its indentation narrowed).
  const auto requests = app.model().chat_requests();
  ASSERT_FALSE(requests.empty());
  std::vector<std::string> texts;
  collect_strings(requests.back().json, texts);
  bool told = false;
  for (const std::string& text : texts)
    told = told || (text.find("Please look at both") != std::string::npos &&
                    text.find("Attachment manifest:") != std::string::npos &&
                    text.find("path: " + pdf.string()) != std::string::npos &&
                    text.find("inspect page count/metadata first; read selected pages only") != std::string::npos);
  std::string users;
  for (const Json& m : requests.back().json.value("messages", Json::array()))
    if (m.value("role", "") == "user") users += m.dump().substr(0, 3000) + "\n";
  EXPECT_TRUE(told) << users;
}

}  // namespace
