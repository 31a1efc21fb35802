#pragma once
#include <QPixmap>

namespace kolbrand {

// The small brand picture and the maker's logo, drawn at their design sizes.
QPixmap BrandLogo();
QPixmap MakerLogo();

}  // namespace kolbrand
