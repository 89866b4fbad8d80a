// pl/ui/resources.h: icons, bitmaps and strings by resource id.
//
// Each program keeps its resources in a Qt resource file (AUTORCC) under
// ":/res/": icons as ":/res/icon/<id>.png", bitmaps as ":/res/bitmap/<id>.png"
// or ".bmp", and its string table as ":/res/strings.txt" with one
// "<id>\t<text>" a line in UTF-8. GUI thread for images; LoadString from
// any thread.
#pragma once

#include <QImage>
#include <string>

namespace pl::ui {

// A null image when the program has no such resource.
QImage LoadIcon(int id);
QImage LoadBitmap(int id);
// CP936; "" when the id is not in the table.
std::string LoadString(int id);

}  // namespace pl::ui
