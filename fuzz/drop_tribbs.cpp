// Fuzzes the TRIBBS.SYS reader (BBS kind 14) with arbitrary file bytes.
#include "drop_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return corv_fuzz::read_as(BbsType::tribbs, data, size);
}
