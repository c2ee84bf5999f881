// request_body.cpp - the counted input stream under form_parse
#include "framework/request_body.h"

#include <algorithm>
#include <cstring>

#include "framework/request_vars.h"

// A value grows by its own doubling up to this size.
constexpr size_t BODY_FIRST_STRETCH = 65536;

// fill - more of the input into the buffer; false when none came
bool body_reader::fill()
{
    if (eof_ || left_ == 0) return false;
    if (pos_ > 0) {
        std::memmove(buf_.data(), buf_.data() + pos_, end_ - pos_);
        end_ -= pos_;
        pos_ = 0;
    }
    size_t want = BUF_SIZE - end_;
    if ((long)want > left_) want = (size_t)left_;
    if (want == 0) return false;
    size_t got = std::fread(buf_.data() + end_, 1, want, in_);
    if (got == 0) {
        eof_ = true;
        return false;
    }
    end_ += got;
    left_ -= (long)got;
    return true;
}

// get - the next byte, or -1 at the end
int body_reader::get()
{
    if (pos_ == end_ && !fill()) return -1;
    return (unsigned char)buf_[pos_++];
}

// piece - whatever is buffered next
bool body_reader::piece(std::string_view& out)
{
    if (pos_ == end_ && !fill()) return false;
    out = std::string_view(buf_.data() + pos_, end_ - pos_);
    pos_ = end_;
    return true;
}

// segment - the next line, or the next piece of a line longer than max
bool body_reader::segment(size_t max, std::string_view& out)
{
    if (max > BUF_SIZE) max = BUF_SIZE;
    size_t scanned = 0;
    for (;;) {
        const char* base = buf_.data() + pos_;
        size_t avail = end_ - pos_;
        if (const void* lf = std::memchr(base + scanned, '\n', avail - scanned)) {
            size_t n = (size_t)((const char*)lf - base) + 1;
            if (n <= max) {
                out = std::string_view(base, n);
                pos_ += n;
                return true;
            }
            break;
        }
        scanned = avail;
        if (avail >= max || !fill()) break;
    }
    size_t avail = end_ - pos_;
    if (avail == 0) return false;
    size_t n = avail < max ? avail : max;
    // A piece never ends in the CR of a CR LF the next piece would start.
    if (n > 1 && buf_[pos_ + n - 1] == '\r' && (n < avail || !ended())) n--;
    out = std::string_view(buf_.data() + pos_, n);
    pos_ += n;
    return true;
}

// form_value_room - the room of a growing value, taken once
void form_value_room(std::string& value, size_t add, long left)
{
    size_t need = value.size() + add;
    if (need <= value.capacity() || need < BODY_FIRST_STRETCH) return;
    size_t room = std::min(FORM_VALUE_MAX, need + (size_t)std::max(left, 0L));
    if (room <= value.capacity()) return;
    // a new string of exactly that room: reserve on a grown one may double
    std::string grown;
    grown.reserve(room);
    grown = value;
    value.swap(grown);
}
