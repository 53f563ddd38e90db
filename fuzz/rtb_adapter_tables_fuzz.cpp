// The bidding registry's table builder over remote configuration text (see
// FuzzRTBAdapterTables.h for what must hold).
#include <cstddef>
#include <cstdint>

#include "fuzz/FuzzRTBAdapterTables.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tvx::fuzz::checkRTBAdapterTablesInput(data, size);
  return 0;
}
