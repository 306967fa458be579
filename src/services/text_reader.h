// A DOS text read a byte at a time through a buffer, up to its first Ctrl-Z
// (1Ah): from bytes already in memory, or from a descriptor refilled with
// host_read. The text-line reader and the drop files read with it; the
// display files need the same three steps (a byte, a look at the bytes
// already buffered after it, a skip over them).
//
// Principles of operation
// - Ctrl-Z ends the text wherever it comes: get() stops there, and no look
//   ahead reaches it, so a skip never passes it.
// - A look ahead never reads: it shows what is buffered, which may be less
//   than asked for.
// - A read error ends the text and is kept in error() for the owner, who
//   reports it as it must; a descriptor that gives more than its limit ends
//   the text there, and over_limit() says so.
//
// Operations
//   TextReader(bytes)         read these bytes (they must outlive the reader)
//   TextReader(fd, limit[, buffer])  read the descriptor (limit 0: no
//                             limit) buffer bytes at a time; the owner closes it
//   get(c)                    the next byte; false at the end of the text
//   ahead(n)                  up to n bytes buffered after the one get gave
//   last_and_ahead(n)         the byte get gave and ahead(n), in one piece
//   skip(n)                   step over n bytes of ahead(n)
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "common/control_bytes.h"

class TextReader {
public:
    explicit TextReader(std::string_view bytes) : window_(bytes) {}
    // buffer: bytes read at a time (a display file reads big pieces, so
    // that its runs are long).
    TextReader(int fd, std::int64_t limit, std::size_t buffer = 4096)
        : fd_(fd), limit_(limit), buffer_(new char[buffer]), buffer_size_(buffer)
    {
    }
    TextReader(const TextReader&) = delete;
    TextReader& operator=(const TextReader&) = delete;

    bool get(std::uint8_t& c)
    {
        if (next_ == window_.size() && !refill()) return false;
        c = static_cast<std::uint8_t>(window_[next_++]);
        if (c != ctrl_z) return true;
        ended_ = true;
        window_ = window_.substr(0, next_);
        return false;
    }

    std::string_view ahead(std::size_t n) const
    {
        const std::string_view rest = window_.substr(next_, n);
        return rest.substr(0, rest.find(static_cast<char>(ctrl_z)));
    }
    std::string_view last_and_ahead(std::size_t n) const
    {
        return window_.substr(next_ - 1, ahead(n).size() + 1);
    }
    void skip(std::size_t n) { next_ += n; }

    bool at_end() const { return ended_; }
    int error() const { return error_; }
    bool over_limit() const { return over_limit_; }

private:
    // More bytes from the descriptor; false at the end of the text.
    bool refill();

    int fd_ = -1;
    std::int64_t limit_ = 0;
    std::int64_t taken_ = 0;
    std::string_view window_;
    std::size_t next_ = 0;
    bool ended_ = false;
    bool over_limit_ = false;
    int error_ = 0;
    std::unique_ptr<char[]> buffer_;
    std::size_t buffer_size_ = 0;
};
