// Fuzzes the PCBoard.Sys reader (BBS kind 6) with arbitrary file contents.
#include "drop_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return corv_fuzz::read_as(6, "PCBoard.Sys", data, size, 128);
}
