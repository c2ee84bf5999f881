// encoders.h - base64, encoded header words, uudecoding and hex text
//
// The codecs that the mail pages, the sending code and the password
// scrambler share. None reads past its input, whatever it holds.
//
//   b64_encode(text, out)      out becomes the base64 form of text (one
//                              line, "=" padding); an empty text leaves out
//                              as it was; returns out's length
//   b64_encode(text)           the same as a value
//   b64_encode_file(in, out)   the whole input in lines of 60 characters
//                              and "\n"; closes both; 1, or 0 when a read
//                              or a write failed
//   b64_decode(text, out)      appends the bytes of text to out; their
//                              number, or -1 (out unchanged) for a
//                              character outside the alphabet
//   hdr_decode(value)          the value with its encoded words ("=?cs?B?..?="
//                              and "=?cs?Q?..?=") decoded
//   hdr_decode_to(text, out, n)  the same into out, at most n - 1
//                              characters; returns the number of words
//   uu_decode_line(line, out)  appends the bytes of one uuencoded line;
//                              returns their number
//   hex_to_bytes(text)         the bytes of a text of hex digit pairs
//   bytes_to_hex(bytes)        two lower-case hex digits per byte
//   hex_pair(high, low)        the byte of two hex digits
//   hex_digit(c)               0 to 15, or -1 for a character that is none
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

// Longest charset name of an encoded word.
constexpr size_t HDR_CHARSET_MAX = 66;
// Output characters per line of b64_encode_file.
constexpr size_t B64_FILE_LINE = 60;

int b64_encode(std::string_view text, std::string& out);
std::string b64_encode(std::string_view text);
int b64_encode_file(FILE* in, FILE* out);
int b64_decode(std::string_view text, std::string& out);

std::string hdr_decode(std::string_view value);
int hdr_decode_to(std::string_view text, std::string& out, size_t n);

int uu_decode_line(std::string_view line, std::string& out);

std::string hex_to_bytes(std::string_view text);
std::string bytes_to_hex(std::string_view bytes);
int hex_pair(char high, char low);
int hex_digit(char c);
