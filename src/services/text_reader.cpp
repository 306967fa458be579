// The refill of a descriptor's text; the rest is inline in the header, since
// it runs once per byte.
#include "services/text_reader.h"

#include <cerrno>

#include "host/files.h"

bool TextReader::refill()
{
    if (ended_ || fd_ < 0) {
        ended_ = true;
        return false;
    }
    const long n = host_read(fd_, buffer_.get(), buffer_size_);
    if (n <= 0) {
        if (n < 0) error_ = errno ? errno : EIO;
        ended_ = true;
        return false;
    }
    // A file that grows while it is read, or one whose size the system does
    // not know, is held to the bound its open checked.
    taken_ += n;
    if (limit_ != 0 && taken_ > limit_) {
        over_limit_ = true;
        ended_ = true;
        return false;
    }
    window_ = std::string_view(buffer_.get(), static_cast<std::size_t>(n));
    next_ = 0;
    return true;
}
