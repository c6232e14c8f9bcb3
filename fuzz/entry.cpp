// Hands libFuzzer the target that KELVO_FUZZ_TARGET names.
#include "targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    kx::fuzz::targets::KELVO_FUZZ_TARGET({data, size});
    return 0;
}
