// report/images.h - the pictures of a label: PNG, JPEG and BMP.
//
// Templates embed a picture as the hex text of a streamed graphic object
// (a class-name tag, for some classes a length, then the file's bytes) or
// link a file beside the template. DecodeImage checks the size in the
// file's header against limits::kMaxImageSide before it allocates, so a
// damaged header cannot ask for gigabytes.
// Callable from any thread; each call owns what it makes.
#pragma once

#include <cairo.h>

#include <memory>
#include <string>
#include <string_view>

#include "report/status.h"

namespace report {

struct SurfaceDeleter {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
using SurfacePtr = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;

// The image file inside Picture.PropData: hex text -> bytes with the class
// tag (and a length prefix) removed. kPrepare when the hex is broken or no
// known image format follows.
Status UnpackPictureData(std::string_view hex, std::string* imageBytes);
// The PropData text for an image file's bytes (PNG, JPEG or BMP), as the
// designer stores a picture it adds. Empty when the bytes are no such file.
std::string PackPictureData(std::string_view imageBytes);

// An ARGB32 surface, or kPrepare with the cause.
Status DecodeImage(std::string_view bytes, SurfacePtr* out);

}  // namespace report
