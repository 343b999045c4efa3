#include "barcode/dataMatrix/main_decode.h"

namespace dmlib {

void dataMatrixMainDecode(const VDarImage& image, std::vector<core::ZRef<core::ZResult>>& results) noexcept {}

}  // namespace dmlib
