// report/limits.h - the caps that keep a damaged or hostile template from
// crashing the station or exhausting its memory.
//
// The station calls the engine from its test threads while it holds the
// label lock; a template copied from a broken disk or edited by hand must
// fail with a clear cause, never take the process down. Real labels stay far
// below every figure here (a label holds a dozen objects on a page of a few
// centimetres, with at most a small logo).
#pragma once

#include <cstddef>

namespace report::limits {

inline constexpr std::size_t kMaxFileBytes = 32u << 20;         // whole template file
inline constexpr std::size_t kMaxNodes = 100000;                // XML nodes of any kind
inline constexpr std::size_t kMaxNesting = 64;                  // element depth (labels: about 5)
inline constexpr std::size_t kMaxObjects = 2000;                // report objects, all pages
inline constexpr std::size_t kMaxPages = 20;                    // TfrxReportPage elements
inline constexpr std::size_t kMaxBandsPerPage = 200;            //
inline constexpr std::size_t kMaxVariables = 1000;              //
inline constexpr std::size_t kMaxAttributeBytes = 64u << 10;    // any text attribute
inline constexpr std::size_t kMaxPictureDataBytes = 24u << 20;  // hex picture data
inline constexpr std::size_t kMaxPictureFileBytes = 12u << 20;  // linked picture file
inline constexpr double kMaxPageMm = 500.0;                     // paper width and height
inline constexpr double kMaxCoordPx = 20000.0;                  // |Left|, |Top|, sizes
inline constexpr int kMaxImageSide = 8192;                      // decoded picture pixels
inline constexpr std::size_t kMaxTextBytes = 64u << 10;         // one evaluated text
inline constexpr int kMaxExpressionNesting = 64;                // parentheses and calls
inline constexpr int kMaxVariableDepth = 32;                    // variable chains
inline constexpr int kMaxRows = 100;                            // MasterData RowCount
inline constexpr double kMaxFontPx = 1000.0;                    // font height
inline constexpr int kMinDpi = 72;
inline constexpr int kMaxDpi = 1200;
inline constexpr int kMaxCopies = 999;
inline constexpr double kMaxRenderPixels = 64.0 * 1024 * 1024;  // PNG surface area

// One prepared label together, repeated data rows and child bands included:
// decoded pictures (one picture of the largest size), bands and objects laid
// out (a hundred data rows of a band with a hundred objects), and the bytes
// of evaluated texts and code modules.
inline constexpr double kMaxImagePixelsTotal = static_cast<double>(kMaxImageSide) * kMaxImageSide;
inline constexpr std::size_t kMaxPlacements = 20000;
inline constexpr std::size_t kMaxPreparedBytes = 64u << 20;

}  // namespace report::limits
