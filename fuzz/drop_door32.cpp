// Fuzzes the DOOR32.SYS reader (BBS kind 15) with arbitrary file bytes.
#include "drop_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return corv_fuzz::read_as(BbsType::door32, data, size);
}
