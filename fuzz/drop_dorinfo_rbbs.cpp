// Fuzzes the DORINFO1.DEF reader (BBS kind 7) with arbitrary file bytes.
#include "drop_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return corv_fuzz::read_as(BbsType::rbbs, data, size);
}
