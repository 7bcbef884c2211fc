#include "device/cgminer/families.h"

namespace cgminer {
namespace {

#define VETRA_CGMINER_LIST_FAMILY(name) &name##Family,
constexpr const Family* kInDetectionOrder[] = {VETRA_CGMINER_FAMILIES(VETRA_CGMINER_LIST_FAMILY)};
#undef VETRA_CGMINER_LIST_FAMILY

}  // namespace

std::span<const Family* const> families() {
    return kInDetectionOrder;
}

}  // namespace cgminer
