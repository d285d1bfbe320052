#pragma once
// Icons: the program's own, from the built-in resources by number, or from an image
// file; and the icon every window of the program shows.
#include <memory>
#include <string_view>

class QIcon;
using HICON = std::shared_ptr<const QIcon>;

// The built-in icon of a resource number (105, 108, 168 ...), every size it comes in;
// nullptr for an unknown number.
HICON LoadIconResource(int id);

// The image of a file in any format the image readers know; nullptr when the file is
// missing or holds no image. path is UTF-8.
HICON LoadIconFile(std::string_view path);

// The icon of every window, the dialogs' included.
void SetAppIcon(const HICON &icon);
