/*
 * Decodes a PNG screenshot just far enough to find a wide green horizontal band in the upper
 * middle of the image, and reports that band's bounds. Chunks are scanned for IHDR and IDAT, and
 * the joined IDAT data is inflated one scanline at a time by RowInflater. Each line is unfiltered
 * against the previous one, and rows with enough green pixels are recorded. Runs of consecutive
 * recorded rows form bands; each band is tested against size and position limits, and the largest
 * passing band is returned with state DETECTED, otherwise NOT_DETECTED.
 */
#include "qiv_pc_mobile_runner/login/green_button_scan.hpp"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace qiv_pc_mobile_runner {

using qiv::Json;

namespace {

// Big-endian 32-bit read; the caller must make sure four bytes exist from `at` onwards.
std::uint32_t be32(std::string_view s, std::size_t at) {
  return (std::uint32_t(std::uint8_t(s[at])) << 24) | (std::uint32_t(std::uint8_t(s[at + 1])) << 16) |
         (std::uint32_t(std::uint8_t(s[at + 2])) << 8) | std::uint32_t(std::uint8_t(s[at + 3]));
}

struct Header {
  std::uint32_t width = 0, height = 0;
  int bit_depth = 0, colour_type = 0, interlace = 0;
};

// Inflates the image data one row at a time.
class RowInflater {
 public:
  explicit RowInflater(const std::string& data) {
    // Only the address of `data` is kept, so the string must outlive the inflater.
    stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream_.avail_in = static_cast<uInt>(data.size());
    if (inflateInit(&stream_) != Z_OK) throw std::runtime_error("PNG解压初始化失败");
  }
  ~RowInflater() { inflateEnd(&stream_); }
  RowInflater(const RowInflater&) = delete;
  RowInflater& operator=(const RowInflater&) = delete;

  // Fills `out` as far as the stream goes; the number of bytes written.
  std::size_t read(std::vector<std::uint8_t>& out) {
    stream_.next_out = out.data();
    stream_.avail_out = static_cast<uInt>(out.size());
    // Each call continues where the last one stopped, so successive calls return successive
    // scanlines.
    while (stream_.avail_out > 0 && !ended_) {
      const int rc = inflate(&stream_, Z_NO_FLUSH);
      if (rc == Z_STREAM_END) {
        ended_ = true;
      } else if (rc == Z_BUF_ERROR) {
        // With output space left, no progress means the input is used up, so a truncated stream
        // returns a short count instead of throwing.
        break;  // no more input
      } else if (rc != Z_OK) {
        throw std::runtime_error(std::string("PNG数据解压失败：") + (stream_.msg ? stream_.msg : "zlib"));
      }
    }
    return out.size() - stream_.avail_out;
  }

 private:
  z_stream stream_{};
  bool ended_ = false;
};

// The PNG Paeth predictor: picks the neighbour closest to a + b − c, with ties going to a, then b;
// e.g. a=10, b=20, c=15 gives p=15 and picks c.
int paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

bool is_green(int r, int g, int b) {
  // Green means green clearly above red and blue without being too bright; e.g. (40,150,90) passes
  // with g−r = 110 and g−b = 60.
  return r < 110 && g > 80 && g < 205 && b < 155 && g - r > 35 && g - b > 15;
}

struct GreenRow {
  long long y, first, last;
};

}  // namespace

Json _pc_png_scan_green_button(std::string_view png) {
  static constexpr std::string_view kSignature("\x89PNG\r\n\x1a\n", 8);
  if (png.size() < 8 || png.substr(0, 8) != kSignature) throw std::runtime_error("截图不是PNG");
  Header h;
  std::string data;
  // A chunk header needs 8 bytes; a declared length that runs past the end is clipped to the bytes
  // that are present.
  for (std::size_t at = 8; png.size() - at >= 8;) {
    const std::uint32_t length = be32(png, at);
    const std::string_view type = png.substr(at + 4, 4);
    const std::string_view body = png.substr(at + 8, std::min<std::size_t>(length, png.size() - (at + 8)));
    at += 8 + body.size();
    // Skips the 4-byte CRC without checking it, clamped to the end of the buffer.
    at = std::min(png.size(), at + 4);
    if (type == "IHDR") {
      if (body.size() != 13) throw std::runtime_error("PNG IHDR 长度无效：" + std::to_string(body.size()));
      h.width = be32(body, 0);
      h.height = be32(body, 4);
      h.bit_depth = std::uint8_t(body[8]);
      h.colour_type = std::uint8_t(body[9]);
      h.interlace = std::uint8_t(body[12]);
    } else if (type == "IDAT") {
      data.append(body);
    } else if (type == "IEND") {
      break;
    }
  }
  if (h.width == 0 || h.height == 0) throw std::runtime_error("PNG缺少尺寸");
  if (h.bit_depth != 8 || h.interlace != 0) {
    throw std::runtime_error("不支持的PNG格式 bit=" + std::to_string(h.bit_depth) +
                             " interlace=" + std::to_string(h.interlace));
  }
  int bpp = 0;
  switch (h.colour_type) {
    case 0: bpp = 1; break;
    case 2: bpp = 3; break;
    case 4: bpp = 2; break;
    case 6: bpp = 4; break;
    default: throw std::runtime_error("不支持的PNG color_type=" + std::to_string(h.colour_type));
  }
  // Bounded before anything is inflated: a side over the limit fails at once.
  if (h.width > PC_PNG_MAX_SIDE || h.height > PC_PNG_MAX_SIDE) {
    throw std::runtime_error("PNG尺寸过大 width=" + std::to_string(h.width) + " height=" + std::to_string(h.height));
  }
  const long long width = h.width, height = h.height;
  const std::size_t stride = static_cast<std::size_t>(width) * bpp;
  const bool colour = h.colour_type == 2 || h.colour_type == 6;
  // A row needs at least 12% of the width in green pixels, and never fewer than 40; e.g. a
  // 1080-wide image needs 129.
  const long long min_green = std::max<long long>(40, static_cast<long long>(0.12 * width));

  RowInflater inflater(data);
  // raw holds the filter byte plus one scanline; previous starts as zeros, which is what the
  // filters expect above the first row.
  std::vector<std::uint8_t> raw(stride + 1), previous(stride, 0), row(stride);
  std::vector<GreenRow> green_rows;
  for (long long y = 0; y < height; ++y) {
    const std::size_t got = inflater.read(raw);
    if (got == 0) throw std::runtime_error("PNG数据提前结束");
    // A short count means the stream ended partway through a row.
    if (got < raw.size()) throw std::runtime_error("PNG行数据不完整：第" + std::to_string(y) + "行");
    const int filter = raw[0];
    if (filter > 4) throw std::runtime_error("不支持的PNG filter=" + std::to_string(filter));
    for (std::size_t i = 0; i < stride; ++i) {
      const int x = raw[i + 1];
      // a is the same channel of the pixel to the left, b is the byte above, and c is the byte
      // above-left; bytes before the row start count as 0.
      const int a = i >= std::size_t(bpp) ? row[i - bpp] : 0;
      const int b = previous[i];
      const int c = i >= std::size_t(bpp) ? previous[i - bpp] : 0;
      int v = x;
      switch (filter) {
        case 1: v = x + a; break;
        case 2: v = x + b; break;
        // The Average filter takes floor((a+b)/2) of the already unfiltered values; every result
        // wraps modulo 256.
        case 3: v = x + (a + b) / 2; break;
        case 4: v = x + paeth(a, b, c); break;
        default: break;
      }
      row[i] = static_cast<std::uint8_t>(v & 0xFF);
    }
    // Grey images are decoded but never add green rows, so they give NOT_DETECTED.
    if (colour) {
      long long count = 0, first = -1, last = -1;
      for (long long x = 0; x < width; ++x) {
        const std::uint8_t* p = &row[static_cast<std::size_t>(x) * bpp];
        // p[0..2] are R, G and B for both colour types; the alpha byte of type 6 is ignored.
        if (!is_green(p[0], p[1], p[2])) continue;
        ++count;
        if (first < 0) first = x;
        last = x;
      }
      if (count >= min_green) green_rows.push_back({y, first, last});
    }
    // Swapping avoids a copy; the stale bytes left in row are overwritten before use, because a
    // only reads bytes already written in this row.
    std::swap(previous, row);
  }

  // Bands of consecutive green rows, each tested on its own; the largest area wins,
  // the highest of equal areas.
  const long long min_height = std::max<long long>(8, static_cast<long long>(0.015 * height));
  std::optional<Json> best;
  long long best_area = -1;
  auto close_band = [&](std::size_t from, std::size_t to) {
    // The band spans the leftmost first and the rightmost last green pixel of its rows, counting
    // any gaps inside a row as part of it.
    long long x0 = green_rows[from].first, x1 = green_rows[from].last;
    for (std::size_t i = from; i < to; ++i) {
      x0 = std::min(x0, green_rows[i].first);
      x1 = std::max(x1, green_rows[i].last);
    }
    const long long y0 = green_rows[from].y, y1 = green_rows[to - 1].y;
    const long long w = x1 - x0 + 1, bh = y1 - y0 + 1;
    const double cx = (x0 + x1) / 2.0, cy = (y0 + y1) / 2.0;
    // E.g. for a width of 1080, w must lie between 345.6 and 972, so at least 346 pixels, with the
    // centre x between 324 and 756.
    const bool kept = bh >= min_height && bh <= 0.15 * height && w >= 0.32 * width && w <= 0.9 * width &&
                      cx >= 0.3 * width && cx <= 0.7 * width && cy >= 0.12 * height && cy <= 0.55 * height;
    if (kept && w * bh > best_area) {
      best_area = w * bh;
      best = Json{{"x0", x0}, {"x1", x1}, {"y0", y0}, {"y1", y1}, {"w", w},
                  {"h", bh},  {"cx", cx}, {"cy", cy}, {"area", w * bh}};
    }
  };
  std::size_t start = 0;
  for (std::size_t i = 1; i <= green_rows.size(); ++i) {
    // A band closes at a gap in y or at the end; i runs up to size() so that the last band is
    // closed too.
    if (i == green_rows.size() || green_rows[i].y != green_rows[i - 1].y + 1) {
      if (i > start) close_band(start, i);
      start = i;
    }
  }
  Json scan{{"state", best ? "DETECTED" : "NOT_DETECTED"}, {"imageWidth", width}, {"imageHeight", height}};
  if (best) scan["button"] = *best;
  return scan;
}

}  // namespace qiv_pc_mobile_runner
