// Base64, encoded header words, uudecoding and hex text.
#include <gtest/gtest.h>
#include <unistd.h>

#include "framework/framework.h"

namespace {

// Byte i is i * 37 + 11 cut to eight bits: 11, 48, 85, and 14 at i = 7. As 37 is odd, 256 bytes in
// a row hold each value once, zero and high bytes included. A shorter result is a prefix of a
// longer one, which FileLines relies on.
std::string bytes_of(size_t n)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; i++) s[i] = (char)(i * 37 + 11);
    return s;
}

TEST(Base64, KnownForms)
{
    EXPECT_EQ(b64_encode("abc"), "YWJj");
    EXPECT_EQ(b64_encode("ab"), "YWI=");
    EXPECT_EQ(b64_encode("a"), "YQ==");
    // High bytes must not be sign-extended: ff fe fd splits into 63, 63, 59, 61, which are '/',
    // '/', '7', '9'.
    EXPECT_EQ(b64_encode("\xff\xfe\xfd"), "//79");
    std::string out = "kept";
    // The return value matches the buffer's size after the call, here the four bytes of "kept". A
    // text that is not empty replaces the buffer, as the next call shows.
    EXPECT_EQ(b64_encode("", out), 4);  // an empty text leaves the buffer
    EXPECT_EQ(out, "kept");
    EXPECT_EQ(b64_encode("abcd", out), 8);
    EXPECT_EQ(out, "YWJjZA==");
}

TEST(Base64, RoundTrips)
{
    for (size_t n : {0, 1, 2, 3, 4, 5, 57, 58, 1000}) {
        std::string in = bytes_of(n), back;
        std::string enc = b64_encode(in);
        // No line breaks are added in memory: 57 bytes give 76 characters, 58 give 80.
        EXPECT_EQ(enc.size(), (n + 2) / 3 * 4);
        EXPECT_EQ(b64_decode(enc, back), (int)n) << n;
        EXPECT_EQ(back, in) << n;
    }
}

TEST(Base64, DecodeEdges)
{
    // n is the number of bytes gained, or -1 for refused input. A padded group does not end the
    // text: "YQ==YWJj" gives 1 + 3 = 4 bytes.
    struct {
        const char* in;
        int n;
        const char* out;
    } cases[] = {
        {"YWJj\n", 3, "abc"},    // a line end after the last group
        {"YWJj\r\n", 3, "abc"},
        {"YW Jj", -1, ""},       // a blank inside is not skipped
        {"YWI=", 2, "ab"},
        {"YQ==", 1, "a"},
        {"YWI", 2, "ab"},        // partial groups give what they carry
        {"YQ", 1, "a"},
        {"Y", 0, ""},
        {"", 0, ""},
        {"YQ==YWJj", 4, "aabc"},
        {"YW*j", -1, ""},
        {"\xff\xff\xff\xff", -1, ""},
    };
    for (const auto& c : cases) {
        // The "x" shows that decoding appends, and that refused input adds nothing.
        std::string out = "x";
        EXPECT_EQ(b64_decode(c.in, out), c.n) << c.in;
        EXPECT_EQ(out, std::string("x") + c.out) << c.in;
    }
}

std::string encode_file(const std::string& data)
{
    FILE* in = tmpfile();
    FILE* out = tmpfile();
    fwrite(data.data(), 1, data.size(), in);
    rewind(in);
    // The duplicate keeps the temporary file readable even once out is closed. It shares the file
    // offset with out, hence the seek back to 0 before reading.
    int fd = dup(fileno(out));
    EXPECT_EQ(b64_encode_file(in, out), 1);
    std::string text;
    char buf[4096];
    lseek(fd, 0, SEEK_SET);
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) text.append(buf, (size_t)n);
    close(fd);
    return text;
}

TEST(Base64, FileLines)
{
    EXPECT_EQ(encode_file(""), "");
    std::string l45 = encode_file(bytes_of(45));
    // 45 bytes fill one line: 60 characters and the line end. A 46th byte adds a line of four
    // characters and its end, 61 + 5 = 66.
    EXPECT_EQ(l45.size(), 61u);
    EXPECT_EQ(l45.back(), '\n');
    std::string l46 = encode_file(bytes_of(46));
    EXPECT_EQ(l46.substr(0, 61), l45);
    EXPECT_EQ(l46.size(), 66u);
    EXPECT_EQ(l46.substr(61), b64_encode(bytes_of(46).substr(45)) + "\n");
    EXPECT_EQ(l46.substr(63, 2), "==");
    // a large file decodes back whole, line by line
    std::string big = bytes_of(100000), back, text = encode_file(big);
    for (size_t p = 0, e; p < text.size(); p = e + 1) {
        e = text.find('\n', p);
        // This also stops on a missing line end: npos makes e - p huge, and e + 1 would wrap to 0
        // and start the loop over.
        ASSERT_LE(e - p, B64_FILE_LINE);
        b64_decode(std::string_view(text).substr(p, e - p), back);
    }
    EXPECT_TRUE(back == big);
}

TEST(HeaderWords, Decode)
{
    // Charset names do not convert anything, the bytes pass through. The blank between two encoded
    // words is kept, hence two blanks in "Hello  world", and a B word with bad text vanishes.
    struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"=?ISO-8859-1?Q?Caf=E9_au_lait?=", "Caf\xe9 au lait"},
        {"=?utf-8?q?caf=c3=a9?=", "caf\xc3\xa9"},
        {"=?utf-8?B?SGVsbG8=?= =?utf-8?b?IHdvcmxk?=", "Hello  world"},
        {"Re: =?x?Q?a?= b", "Re: a b"},
        {"=?abc", "=?abc"},
        {"=?cs?Q?no end", "=?cs?Q?no end"},
        {"=?cs?X?abc?=", "=?cs?X?abc?="},
        {"=?cs?B?not base64!?=tail", "tail"},
        {"=?", "=?"},
        {"a=b", "a=b"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(hdr_decode(c.in), c.out) << c.in;
    // A charset name one character over the limit leaves the word as it was; one of exactly
    // HDR_CHARSET_MAX is decoded.
    std::string charset(HDR_CHARSET_MAX + 1, 'c');
    std::string longer = "=?" + charset + "?Q?a?=";
    EXPECT_EQ(hdr_decode(longer), longer);
    EXPECT_EQ(hdr_decode("=?" + charset.substr(1) + "?Q?a?="), "a");
}

TEST(HeaderWords, BoundedOutput)
{
    std::string out;
    // The limit leaves room for one byte beyond the text, so 5 gives four characters. The result
    // counts the words decoded, with the cut one included.
    EXPECT_EQ(hdr_decode_to("=?x?Q?abcdef?= =?x?Q?g?=", out, 5), 1);
    EXPECT_EQ(out, "abcd");
    EXPECT_EQ(hdr_decode_to("=?x?Q?ab?= =?x?Q?g?=", out, 100), 2);
    EXPECT_EQ(out, "ab g");
    EXPECT_EQ(hdr_decode_to("abc", out, 0), 0);
    EXPECT_EQ(out, "");
}

TEST(HeaderWords, ManyOpeningsWithoutEnd)
{
    // every "=?" starts a word that never ends: still one pass
    std::string t;
    while (t.size() < (1 << 20)) t += "=?a?q?a";
    // About 150,000 openings in one megabyte: searching to the end again from each would take
    // quadratic time.
    EXPECT_TRUE(hdr_decode(t) == t);
}

TEST(Uudecode, Lines)
{
    std::string out;
    // The first character gives the byte count as its code less 32: '#' is 35, so 3. The four
    // after it carry 16, 54, 5 and 52, which pack into "Cat".
    EXPECT_EQ(uu_decode_line("#0V%T", out), 3);
    EXPECT_EQ(out, "Cat");
    out.clear();
    EXPECT_EQ(uu_decode_line("!80", out), 1);  // its trailing blanks stripped
    EXPECT_EQ(out, "a");
    out.clear();
    // 'M' announces 45 bytes, but one group is there, so three come out.
    EXPECT_EQ(uu_decode_line("M0V%T", out), 3);  // the count asks for more
    out.clear();
    EXPECT_EQ(uu_decode_line("`", out), 0);
    EXPECT_EQ(uu_decode_line("", out), 0);
    EXPECT_EQ(uu_decode_line("\x7f\xff", out), 3);  // one group, as far as it goes
}

TEST(Hex, Helpers)
{
    EXPECT_EQ(bytes_to_hex("\xe9"), "e9");
    EXPECT_EQ(bytes_to_hex(std::string("\x00\x0f", 2)), "000f");
    // The seventh digit has no partner and is dropped.
    EXPECT_EQ(hex_to_bytes("e9E9ff0"), "\xe9\xe9\xff");
    EXPECT_EQ(hex_pair('A', 'f'), 0xaf);
    // A character that is not a hex digit counts as 0 within a pair, while hex_digit reports it as
    // -1.
    EXPECT_EQ(hex_pair('z', '1'), 0x01);
    EXPECT_EQ(hex_digit('g'), -1);
    std::string all;
    for (int i = 0; i < 256; i++) all += (char)i;
    EXPECT_EQ(hex_to_bytes(bytes_to_hex(all)), all);
}

}  // namespace
