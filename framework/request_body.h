// request_body.h - the POST body as a counted stream (request_vars files)
//
//   body_reader r(input, count)   reads at most `count` bytes of the input
//   r.get()                       next byte, or -1 at the end
//   r.segment(max, out)           the next line with its LF, or a piece of a
//                                 longer line (at most `max` bytes, never
//                                 ending in a lone CR); false at the end
//   r.piece(out)                  whatever is buffered next (at most 64 KB);
//                                 false at the end
//   r.unread(n)                   the last n bytes of that piece handed back
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

struct body_reader {
    body_reader(FILE* in, long count) : in_(in), left_(count > 0 ? count : 0) {}
    int get();
    bool segment(size_t max, std::string_view& out);
    bool piece(std::string_view& out);
    void unread(size_t n) { pos_ -= n; }
    long left() const { return left_ + (long)(end_ - pos_); }
    bool ended() { return pos_ == end_ && !fill(); }

  private:
    bool fill();
    FILE* in_;
    long left_;  // bytes of the count not yet read from the input
    bool eof_ = false;
    std::string buf_ = std::string(BUF_SIZE, '\0');
    size_t pos_ = 0, end_ = 0;
    static constexpr size_t BUF_SIZE = 1 << 16;
};

// form_value_room - room for a value about to grow by `add` bytes with
// `left` more of the body to come: past its first 64 KB a value is given,
// once, all it can still become (at most FORM_VALUE_MAX), so it is never
// copied while it grows; room never written costs no memory.
void form_value_room(std::string& value, size_t add, long left);
// The multipart half of form_parse; false when a value was refused.
bool form_parse_multipart(body_reader& body, const std::string& content_type);
// Appends an entry to the form store (the "set_" rule applies); false when
// the store is full.
bool form_store(std::string_view name, std::string&& value);
// Upload slot state of the multipart parser.
void upload_slot_set(int slot, std::string_view type, std::string_view name, bool set_type);
void uploads_reset();
