// Fuzzes the PCBoard.Sys reader (BBS kind 10) with arbitrary file bytes.
#include "drop_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return corv_fuzz::read_as(BbsType::pcb14, data, size);
}
