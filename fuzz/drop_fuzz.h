// Shared body of the drop-file fuzz targets: the input is the drop file's
// bytes, and read_drop_bytes reads them as a start would once the file is
// read. No file is written: the readers take bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "door/door.h"
#include "door/init.h"
#include "dropfile/dropfile.h"

namespace corv_fuzz {

inline int read_as(BbsType bbs_type, const std::uint8_t* data, std::size_t size)
{
    door = DoorState {};
    door.bbs_type = bbs_type;
    // A reader reports what it cannot take; it never ends the program, so
    // an exit here is a finding.
    read_drop_bytes(bbs_type, std::string_view(reinterpret_cast<const char*>(data), size), door_drop_fields());
    return 0;
}

} // namespace corv_fuzz
