// request_body.h - the POST body as a counted stream (request_vars files)
//
//   body_reader r(input, count)   reads at most `count` bytes of the input
//   r.get()                       next byte, or -1 at the end
//   r.segment(max, out)           the next line with its LF, or a piece of a
//                                 longer line (at most `max` bytes, never
//                                 ending in a lone CR); false at the end
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

struct body_reader {
    body_reader(FILE* in, long count) : in_(in), left_(count > 0 ? count : 0) {}
    int get();
    bool segment(size_t max, std::string_view& out);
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

// The multipart half of form_parse.
void form_parse_multipart(body_reader& body, const std::string& content_type);
// Appends an entry to the form store (the "set_" rule applies); false when
// the store is full.
bool form_store(std::string_view name, std::string_view value);
// Upload slot state of the multipart parser.
void upload_slot_set(int slot, std::string_view type, std::string_view name, bool set_type);
void uploads_reset();
