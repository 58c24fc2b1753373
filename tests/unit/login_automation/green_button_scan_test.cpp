// The screenshot decoder and green-button scan on PNGs made here, the lenient Base64 of
// the screenshot, and the visual login's switch.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "qiv_pc_mobile_runner/login/green_button_scan.hpp"
#include "qiv_pc_mobile_runner/login/visual_login.hpp"
#include "support/scripted_cdp.hpp"
#include "util/base64.hpp"

namespace qiv_pc_mobile_runner {
namespace {

using qiv::Json;

// Big-endian, most significant byte first, as PNG stores lengths and sizes.
std::string be32(std::uint32_t v) {
  return {char(v >> 24), char((v >> 16) & 0xFF), char((v >> 8) & 0xFF), char(v & 0xFF)};
}
// Builds length, type and body, then four fixed bytes where the CRC goes. Every scan here still
// succeeds, so the decoder does not check chunk CRCs.
std::string chunk(const std::string& type, const std::string& body) {
  return be32(static_cast<std::uint32_t>(body.size())) + type + body + "CRC!";
}
// The IHDR body is width, height, bit depth, colour type, compression 0, filter method 0 and
// interlace flag, 13 bytes in all.
std::string ihdr(std::uint32_t w, std::uint32_t h, int bit = 8, int colour = 2, int interlace = 0) {
  return chunk("IHDR", be32(w) + be32(h) + char(bit) + char(colour) + '\0' + '\0' + char(interlace));
}
// Compresses the whole raw stream with zlib's compress; the buffer starts at compressBound and is
// cut down to the real size.
std::string deflate(const std::string& raw) {
  uLongf size = compressBound(raw.size());
  std::string out(size, '\0');
  compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(raw.data()), raw.size());
  out.resize(size);
  return out;
}
const std::string kSignature("\x89PNG\r\n\x1a\n", 8);

struct Rgb {
  std::uint8_t r, g, b;
};
constexpr Rgb kGreen{46, 157, 58};
constexpr Rgb kWhite{250, 250, 250};

// A truecolour image with green rectangles (x0, y0, x1, y1 inclusive); rows filtered by
// cycling through the five filter types so that every one is undone.
std::string image(int w, int h, const std::vector<std::array<int, 4>>& rects, bool with_end = true,
                  int colour = 2) {
  // Bytes per pixel follow the PNG colour type: 6 (RGBA) uses 4, 0 (grey) uses 1, 4 (grey with
  // alpha) uses 2, and anything else uses 3 (RGB).
  const int bpp = colour == 6 ? 4 : colour == 0 ? 1 : colour == 4 ? 2 : 3;
  std::vector<std::vector<std::uint8_t>> rows(h, std::vector<std::uint8_t>(w * bpp));
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      Rgb c = kWhite;
      for (const auto& r : rects)
        if (x >= r[0] && x <= r[2] && y >= r[1] && y <= r[3]) c = kGreen;
      std::uint8_t* p = &rows[y][x * bpp];
      if (bpp >= 3) {
        p[0] = c.r, p[1] = c.g, p[2] = c.b;
        if (bpp == 4) p[3] = 255;
      } else {
        // Grey images store only the green channel value (157 for green, 250 for white), so there
        // is no hue for the scan to detect.
        p[0] = c.g;
        if (bpp == 2) p[1] = 255;
      }
    }
  }
  std::string raw;
  std::vector<std::uint8_t> prev(w * bpp, 0);
  for (int y = 0; y < h; ++y) {
    // Row y uses filter y % 5, so a 500-row image uses all five filters many times over.
    // Prediction uses unfiltered bytes: a is left, b is up and c is up-left, all zero at the edges
    // and on the first row.
    const int filter = y % 5;
    raw += char(filter);
    const auto& cur = rows[y];
    for (int i = 0; i < w * bpp; ++i) {
      const int a = i >= bpp ? cur[i - bpp] : 0, b = prev[i], c = i >= bpp ? prev[i - bpp] : 0;
      int pred = 0;
      if (filter == 1) pred = a;
      if (filter == 2) pred = b;
      if (filter == 3) pred = (a + b) / 2;
      if (filter == 4) {
        const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
        // The Paeth tie-break order is a, then b, then c, as the decoder must use when undoing it.
        pred = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
      }
      // The difference wraps modulo 256, so for example 46 minus a 250 prediction is stored as 52.
      raw += char((cur[i] - pred) & 0xFF);
    }
    prev = cur;
  }
  return kSignature + ihdr(w, h, 8, colour) + chunk("IDAT", deflate(raw)) + (with_end ? chunk("IEND", "") : "");
}

TEST(GreenButtonScan, BandTestsAndChoice) {
  // 200 x 500: a band 60 % wide and 4 % tall (20 rows) centred at 50 % across, 40 % down.
  const Json found = _pc_png_scan_green_button(image(200, 500, {{40, 190, 159, 209}}));
  // For the rectangle 40..159 by 190..209: w = 120, h = 20, cx = (40+159)/2 = 99.5, cy = 199.5 and
  // area = 120 × 20 = 2400.
  EXPECT_EQ(found, (Json{{"state", "DETECTED"}, {"imageWidth", 200}, {"imageHeight", 500},
                         {"button", {{"x0", 40}, {"x1", 159}, {"y0", 190}, {"y1", 209}, {"w", 120}, {"h", 20},
                                     {"cx", 99.5}, {"cy", 199.5}, {"area", 2400}}}}));
  struct Case {
    const char* what;
    std::vector<std::array<int, 4>> rects;
    std::string state;
    int y0;
  };
  // Row 170 is white in the split case, leaving two 20-row bands. They are equal, so the upper one
  // (y0 150) is chosen, as with the two separate bands. A 140 × 30 band beats a 120 × 20 one.
  const Case cases[] = {
      {"centred 60 % down", {{40, 290, 159, 309}}, "NOT_DETECTED", 0},
      {"20 % of the height tall", {{40, 150, 159, 249}}, "NOT_DETECTED", 0},
      {"a one-row gap splits the area; each half is tested", {{40, 150, 159, 169}, {40, 171, 159, 190}}, "DETECTED",
       150},
      {"two equal bands: the upper one", {{40, 100, 159, 119}, {40, 200, 159, 219}}, "DETECTED", 100},
      {"the larger band wins", {{40, 100, 159, 119}, {30, 200, 169, 229}}, "DETECTED", 200},
  };
  for (const Case& c : cases) {
    const Json scan = _pc_png_scan_green_button(image(200, 500, c.rects));
    EXPECT_EQ(scan["state"], c.state) << c.what;
    if (c.state == "DETECTED") EXPECT_EQ(scan["button"]["y0"], c.y0) << c.what;
  }
  // In a 300-pixel-wide image a green row needs 40 green pixels; they need not touch.
  EXPECT_EQ(_pc_png_scan_green_button(image(300, 500, {{100, 190, 119, 209}, {180, 190, 198, 209}}))["state"],
            "NOT_DETECTED");
  EXPECT_EQ(_pc_png_scan_green_button(image(300, 500, {{100, 190, 119, 209}, {180, 190, 199, 209}}))["state"],
            "DETECTED");
  // Alpha is ignored; greyscale images never hold green; no IEND is fine.
  EXPECT_EQ(_pc_png_scan_green_button(image(200, 500, {{40, 190, 159, 209}}, false, 6))["state"], "DETECTED");
  EXPECT_EQ(_pc_png_scan_green_button(image(200, 500, {{40, 190, 159, 209}}, true, 0))["state"], "NOT_DETECTED");
  EXPECT_EQ(_pc_png_scan_green_button(image(200, 500, {{40, 190, 159, 209}}, true, 4))["state"], "NOT_DETECTED");
}

// Returns the runtime_error's message, or "no error" if the scan succeeds. Exceptions of other
// types pass through to the test.
std::string error_of(const std::string& png) {
  try {
    _pc_png_scan_green_button(png);
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "no error";
}

TEST(GreenButtonScan, RejectedImagesFailWithTheirReason) {
  // One row of ten RGB pixels is 1 filter byte plus 30 data bytes, so this IDAT fits a 10 × 1
  // image exactly.
  const std::string idat = chunk("IDAT", deflate(std::string(1 + 30, '\0')));
  EXPECT_EQ(error_of("GIF89a.........."), "截图不是PNG");
  EXPECT_EQ(error_of(kSignature + chunk("IEND", "")), "PNG缺少尺寸");
  EXPECT_EQ(error_of(kSignature + ihdr(10, 1, 8, 3) + idat), "不支持的PNG color_type=3");
  EXPECT_EQ(error_of(kSignature + ihdr(10, 1, 16, 2) + idat), "不支持的PNG格式 bit=16 interlace=0");
  EXPECT_EQ(error_of(kSignature + ihdr(10, 1, 8, 2, 1) + idat), "不支持的PNG格式 bit=8 interlace=1");
  // A height of 2 needs 62 bytes, but only 31 arrive.
  EXPECT_EQ(error_of(kSignature + ihdr(10, 2, 8, 2) + idat), "PNG数据提前结束");
  EXPECT_EQ(error_of(kSignature + ihdr(10, 1, 8, 2) + chunk("IDAT", deflate(char(5) + std::string(30, '\0')))),
            "不支持的PNG filter=5");
  EXPECT_NE(error_of(kSignature + chunk("IHDR", "short") + idat), "no error");
  EXPECT_NE(error_of(kSignature + ihdr(10, 1, 8, 2) + chunk("IDAT", "not zlib at all")), "no error");
  // A row cut short fails cleanly.
  EXPECT_NE(error_of(kSignature + ihdr(10, 1, 8, 2) + chunk("IDAT", deflate(std::string(12, '\0')))), "no error");
  // A huge header fails at once, before anything is inflated.
  EXPECT_EQ(error_of(kSignature + ihdr(100000, 100000, 8, 2) + idat), "PNG尺寸过大 width=100000 height=100000");
  EXPECT_NE(error_of(kSignature + ihdr(16385, 1, 8, 2) + idat), "no error");
}

TEST(VisualLogin, SwitchedOffSendsNothingAndRefuses) {
  // The switch is off by default. While it is off, geometry reports DISABLED without touching the
  // cache (its time stays 12.0), submitting throws, and no protocol call is made. The cache is
  // cleared at the end so no other test sees it.
  ASSERT_FALSE(PC_VISUAL_COORDINATE_LOGIN_ENABLED);
  ASSERT_FALSE(pc_visual_coordinate_login_enabled());
  qiv::test::ScriptedCdp cdp([](const std::string&, const Json&) { return Json::object(); });
  qiv::test::UnusedSocket ws;
  PendingEventQueue pending;
  _PC_VISUAL_LOGIN_CACHE() = {12.0, Json{{"state", "NOT_DETECTED"}}};
  EXPECT_EQ(_pc_visual_login_geometry(ws, &pending),
            (Json{{"state", "DISABLED"}, {"error", "green-button coordinate inference is disabled"}}));
  EXPECT_EQ(_PC_VISUAL_LOGIN_CACHE().time, 12.0);
  try {
    _pc_visual_submit_login(ws, &pending, {"u", "p"}, Json::object());
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "绿色按钮比例坐标登录方案已禁用");
  }
  EXPECT_TRUE(cdp.calls.empty());
  _PC_VISUAL_LOGIN_CACHE() = {};
}

TEST(VisualLogin, IncompleteGeometryIsRefusedBeforeAnyClick) {
  // The geometry has username and password but no login_button entry, so submitting throws before
  // any click. The switch is turned off again afterwards.
  set_pc_visual_coordinate_login_enabled(true);
  qiv::test::ScriptedCdp cdp([](const std::string&, const Json&) { return Json::object(); });
  qiv::test::UnusedSocket ws;
  PendingEventQueue pending;
  const Json geometry{{"css", {{"username", {{"x", 1}, {"y", 2}}}, {"password", {{"x", 1}, {"y", 3}}}}}};
  EXPECT_THROW(_pc_visual_submit_login(ws, &pending, {"u", "p"}, geometry), std::runtime_error);
  EXPECT_TRUE(cdp.calls.empty());
  set_pc_visual_coordinate_login_enabled(false);
}

// Newlines and characters such as '*', '-' and even a '=' mid-string are skipped. A trailing
// single character is dropped: "aGVsbG8gd" decodes "aGVs" and "bG8g" to "hello " and ignores "d".
TEST(Base64, LenientDecodingSkipsWhatIsNotBase64) {
  EXPECT_EQ(qiv::base64::decode_lenient("aGVs\nbG8=\r\n"), "hello");
  EXPECT_EQ(qiv::base64::decode_lenient("a*G=V-sbG8"), "hello");
  EXPECT_EQ(qiv::base64::decode_lenient(""), "");
  EXPECT_EQ(qiv::base64::decode_lenient("aGVsbG8gd"), "hello ");
}

}  // namespace
}  // namespace qiv_pc_mobile_runner
