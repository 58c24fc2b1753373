#pragma once
// The screenshot scan of the switched-off visual login: a small PNG decoder (8-bit,
// not interlaced, greyscale or truecolour with or without alpha) and a scan for the
// site's large green login button, row by row, pixels only.
#include <string_view>

#include "util/json_file.hpp"

namespace qiv_pc_mobile_runner {

// The largest width or height the decoder accepts.
inline constexpr long long PC_PNG_MAX_SIDE = 16384;

// PCGreenButtonScan {state "DETECTED"/"NOT_DETECTED", imageWidth, imageHeight, button
// (only when detected): {x0, x1, y0, y1, w, h, cx, cy, area}}. Throws std::runtime_error
// for what it cannot decode ("截图不是PNG", "PNG缺少尺寸", "不支持的PNG格式 bit=8
// interlace=1", "不支持的PNG color_type=3", "PNG数据提前结束", "不支持的PNG filter=5",
// and for an IHDR of another length, a side over PC_PNG_MAX_SIDE, a damaged zlib
// stream and a row cut short). Inflates at most height x (stride + 1) bytes, one row at
// a time.
qiv::Json _pc_png_scan_green_button(std::string_view png_bytes);

}  // namespace qiv_pc_mobile_runner
