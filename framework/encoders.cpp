// encoders.cpp - base64, encoded header words, uudecoding and hex text
//
// Decoders take groups only as far as the input reaches: a partial base64
// group gives the bytes its characters carry, an over-long uu count stops at
// the end of the line, an encoded word without its end is copied as text.
#include "framework/encoders.h"

#include <array>
#include <vector>

#include "framework/lib/io.h"
#include "framework/output.h"

namespace {

const char b64_alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// b64_values - value of each byte in the alphabet, 64 for "=", -1 for none
const std::array<signed char, 256>& b64_values()
{
    static const std::array<signed char, 256> table = [] {
        std::array<signed char, 256> t{};
        t.fill(-1);
        for (int i = 0; i < 64; i++) t[(unsigned char)b64_alphabet[i]] = (signed char)i;
        t['='] = 64;
        return t;
    }();
    return table;
}

// b64_quantum - the four characters of up to three bytes
void b64_quantum(const unsigned char* in, size_t n, char* out)
{
    unsigned v = (unsigned)in[0] << 16 | (n > 1 ? (unsigned)in[1] << 8 : 0) | (n > 2 ? in[2] : 0);
    out[0] = b64_alphabet[v >> 18 & 63];
    out[1] = b64_alphabet[v >> 12 & 63];
    out[2] = n > 1 ? b64_alphabet[v >> 6 & 63] : '=';
    out[3] = n > 2 ? b64_alphabet[v & 63] : '=';
}

// b64_append - the base64 form of a text added to out
void b64_append(std::string& out, std::string_view text)
{
    size_t at = out.size();
    out.resize(at + (text.size() + 2) / 3 * 4);
    const unsigned char* p = (const unsigned char*)text.data();
    for (size_t i = 0; i < text.size(); i += 3, at += 4)
        b64_quantum(p + i, std::min<size_t>(3, text.size() - i), &out[at]);
}

// b64_group - decodes the group at s (len characters, 2 to 4) into o;
// returns the bytes written, or -1
int b64_group(const unsigned char* s, size_t len, unsigned char* o)
{
    const auto& val = b64_values();
    int c2 = len > 2 ? s[2] : '=', c3 = len > 3 ? s[3] : '=';
    int bytes = c2 == '=' ? 1 : c3 == '=' ? 2 : 3;
    int v[4] = {val[s[0]], val[s[1]], bytes > 1 ? val[c2] : 0, bytes > 2 ? val[c3] : 0};
    for (int k = 0; k < 4; k++) {
        if (v[k] < 0) return -1;
        v[k] &= 63;  // "=" where data belongs counts as nothing
    }
    unsigned w = (unsigned)v[0] << 18 | (unsigned)v[1] << 12 | (unsigned)v[2] << 6 | (unsigned)v[3];
    o[0] = (unsigned char)(w >> 16);
    if (bytes > 1) o[1] = (unsigned char)(w >> 8);
    if (bytes > 2) o[2] = (unsigned char)w;
    return bytes;
}

}  // namespace

// b64_encode - the base64 form of a text, on one line
int b64_encode(std::string_view text, std::string& out)
{
    if (text.empty()) return (int)out.size();
    out.clear();
    b64_append(out, text);
    return (int)out.size();
}

// b64_encode - the base64 form of a text, as a value
std::string b64_encode(std::string_view text)
{
    std::string out;
    b64_append(out, text);
    return out;
}

// b64_encode_file - an attachment's bytes in base64 lines
int b64_encode_file(FILE* in, FILE* out)
{
    constexpr size_t piece = B64_FILE_LINE / 4 * 3;  // input bytes per line
    std::vector<unsigned char> buf(piece * 512);
    std::string lines;
    bool ok = true;
    for (;;) {
        size_t got = std::fread(buf.data(), 1, buf.size(), in);
        lines.clear();
        for (size_t i = 0; i < got; i += piece) {
            b64_append(lines, std::string_view((const char*)buf.data() + i, std::min(piece, got - i)));
            lines += '\n';
        }
        if (!file_write_all(out, lines)) ok = false;
        if (got < buf.size() || !ok) break;
    }
    if (std::ferror(in)) ok = false;
    std::fclose(in);
    if (std::fclose(out) != 0) ok = false;
    return ok ? 1 : 0;
}

// b64_decode - the bytes of a base64 text, appended to out
int b64_decode(std::string_view text, std::string& out)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
    size_t len = text.size(), at = out.size();
    if (len < 2) return 0;
    out.resize(at + (len + 3) / 4 * 3);
    const unsigned char* s = (const unsigned char*)text.data();
    unsigned char* o = (unsigned char*)out.data() + at;
    const auto& val = b64_values();
    size_t i = 0, w = 0;
    // whole groups of data characters, the common case
    for (; i + 4 <= len; i += 4) {
        int a = val[s[i]], b = val[s[i + 1]], c = val[s[i + 2]], d = val[s[i + 3]];
        if ((a | b | c | d) & ~63) break;
        unsigned v = (unsigned)a << 18 | (unsigned)b << 12 | (unsigned)c << 6 | (unsigned)d;
        o[w] = (unsigned char)(v >> 16), o[w + 1] = (unsigned char)(v >> 8), o[w + 2] = (unsigned char)v;
        w += 3;
    }
    for (; i + 1 < len; i += 4) {
        int n = b64_group(s + i, std::min<size_t>(4, len - i), o + w);
        if (n < 0) {
            out.resize(at);
            return -1;
        }
        w += (size_t)n;
    }
    out.resize(at + w);
    return (int)w;
}

namespace {

// CloseFinder - finds the "?=" that ends an encoded word; remembers the last
// answer, so that many word starts before one end cost one search
struct CloseFinder {
    size_t from = 1, at = 0;
    size_t find(std::string_view t, size_t p)
    {
        if (p < from || (at != std::string_view::npos && p > at)) {
            from = p;
            at = t.find("?=", p);
        }
        return at;
    }
};

// append_limited - adds what fits below the limit
void append_limited(std::string& out, std::string_view data, size_t limit)
{
    if (out.size() >= limit) return;
    out.append(data.substr(0, limit - out.size()));
}

// q_decode - the encoded text of a Q word
void q_decode(std::string_view t, std::string& out)
{
    for (size_t i = 0; i < t.size(); i++) {
        int v = -1;
        if (t[i] == '=' && i + 2 < t.size() && hex_digit(t[i + 1]) >= 0 && hex_digit(t[i + 2]) >= 0)
            v = hex_pair(t[i + 1], t[i + 2]);
        if (v >= 0) {
            out += (char)v;
            i += 2;
        } else {
            out += t[i] == '_' ? ' ' : t[i];
        }
    }
}

// hdr_word - one encoded word at i: 1 decoded, 0 not a word (the "=" is
// text), -1 a word whose base64 is bad (skipped); next is where to go on
int hdr_word(std::string_view t, size_t i, std::string& out, size_t limit, CloseFinder& cf,
             size_t& next)
{
    size_t cs = i + 2;
    size_t q = t.substr(cs, HDR_CHARSET_MAX + 1).find('?');
    if (q == std::string_view::npos) return 0;
    size_t e = cs + q + 1;  // the encoding letter
    if (e + 1 >= t.size() || t[e + 1] != '?') return 0;
    size_t close = cf.find(t, e + 2);
    if (close == std::string_view::npos) return 0;
    char letter = t[e];
    std::string_view body = t.substr(e + 2, close - (e + 2));
    std::string bytes;
    if (letter == 'B' || letter == 'b') {
        if (b64_decode(body, bytes) < 0) {
            next = close + 2;
            return -1;
        }
    } else if (letter == 'Q' || letter == 'q') {
        q_decode(body, bytes);
    } else {
        emsg_debug("Unknown encoding = %c\n", letter);
        return 0;
    }
    append_limited(out, bytes, limit);
    next = close + 2;
    return 1;
}

// hdr_decode_core - the decoding walk of hdr_decode and hdr_decode_to
int hdr_decode_core(std::string_view t, std::string& out, size_t limit)
{
    CloseFinder cf;
    int words = 0;
    size_t i = 0;
    while (i < t.size() && out.size() < limit) {
        if (t[i] == '=' && i + 1 < t.size() && t[i + 1] == '?') {
            size_t next = i;
            int r = hdr_word(t, i, out, limit, cf, next);
            if (r != 0) {
                words += r > 0;
                i = next;
                continue;
            }
        }
        out += t[i++];
    }
    return words;
}

}  // namespace

// hdr_decode - a header value for display, its encoded words decoded
std::string hdr_decode(std::string_view value)
{
    std::string out;
    out.reserve(value.size());
    hdr_decode_core(value, out, std::string::npos);
    return out;
}

// hdr_decode_to - a header value decoded into a bounded text
int hdr_decode_to(std::string_view text, std::string& out, size_t n)
{
    out.clear();
    if (n == 0) return 0;
    return hdr_decode_core(text, out, n - 1);
}

// uu_decode_line - the bytes of one line of a uuencoded block
int uu_decode_line(std::string_view line, std::string& out)
{
    if (line.empty()) return 0;
    auto val = [&](size_t k) { return k < line.size() ? ((unsigned char)line[k] - 32) & 63 : 0; };
    int need = val(0), written = 0;
    for (size_t i = 1; need > 0 && i < line.size(); i += 4) {
        unsigned v = (unsigned)val(i) << 18 | (unsigned)val(i + 1) << 12 |
                     (unsigned)val(i + 2) << 6 | (unsigned)val(i + 3);
        unsigned char b[3] = {(unsigned char)(v >> 16), (unsigned char)(v >> 8), (unsigned char)v};
        int n = std::min(need, 3);
        out.append((const char*)b, (size_t)n);
        need -= n, written += n;
    }
    return written;
}

// hex_digit - the value of one hexadecimal digit, either letter case
int hex_digit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// hex_pair - the byte of two hex digits; a character that is none counts 0
int hex_pair(char high, char low)
{
    int h = hex_digit(high), l = hex_digit(low);
    return (h < 0 ? 0 : h) << 4 | (l < 0 ? 0 : l);
}

// hex_to_bytes - the bytes of a hex text (a last odd digit is ignored)
std::string hex_to_bytes(std::string_view text)
{
    std::string out(text.size() / 2, '\0');
    for (size_t i = 0; i < out.size(); i++) out[i] = (char)hex_pair(text[2 * i], text[2 * i + 1]);
    return out;
}

// bytes_to_hex - bytes as lower-case hex text
std::string bytes_to_hex(std::string_view bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (char ch : bytes) {
        unsigned char c = (unsigned char)ch;
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}
