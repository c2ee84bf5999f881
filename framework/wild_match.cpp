// wild_match.cpp - wildcard patterns and the settings' pattern lists
//
// Shared with pksetup: no settings, output or log code here (see wild_match.h).
#include "framework/wild_match.h"

#include "framework/bounded_text.h"

namespace {

// class_end - the "]" that closes the class opened at p[i], or npos
size_t class_end(std::string_view p, size_t i)
{
    size_t k = i + 1;
    if (k < p.size() && p[k] == '^') k++;
    if (k < p.size() && p[k] == ']') k++;  // a first "]" is a member
    return p.find(']', k);
}

// class_hit - whether byte c is a member of the class between "[" and close
bool class_hit(std::string_view p, size_t open, size_t close, unsigned char c)
{
    size_t m = open + 1;
    bool negate = p[m] == '^';
    if (negate) m++;
    bool hit = false;
    for (; m < close; m++) {
        unsigned char lo = (unsigned char)p[m];
        if (m + 2 < close && p[m + 1] == '-') {
            unsigned char hi = (unsigned char)p[m + 2];
            hit = hit || (lo <= c && c <= hi);
            m += 2;
        } else {
            hit = hit || lo == c;
        }
    }
    return hit != negate;
}

// wild_from - the matcher from subject position si and pattern position pi
int wild_from(std::string_view s, size_t si, std::string_view p, size_t pi)
{
    for (; pi < p.size(); pi++, si++) {
        if (si >= s.size() && p[pi] != '*') return -1;
        unsigned char c = si < s.size() ? (unsigned char)s[si] : 0;
        switch (p[pi]) {
        case '*':
            while (pi < p.size() && p[pi] == '*') pi++;
            if (pi == p.size()) return 1;
            for (; si < s.size(); si++)
                if (int r = wild_from(s, si, p, pi); r != 0) return r;
            return -1;
        case '?':
            break;
        case '[': {
            size_t close = class_end(p, pi);
            if (close == std::string_view::npos) {  // no class: a plain "["
                if (c != '[') return 0;
                break;
            }
            if (!class_hit(p, pi, close, c)) return 0;
            pi = close;
            break;
        }
        case '\\':
            if (pi + 1 < p.size()) pi++;
            if ((unsigned char)p[pi] != c) return 0;
            break;
        default:
            if ((unsigned char)p[pi] != c) return 0;
        }
    }
    return si >= s.size() ? 1 : 0;
}

// lowered - a lower-cased copy
std::string lowered(std::string_view t)
{
    std::string s(t);
    return lower_text(s);
}

}  // namespace

// wild_match - a subject against one wildcard pattern, case-sensitive
int wild_match(std::string_view subject, std::string_view pattern)
{
    return wild_from(subject, 0, pattern, 0);
}

// wild_match_any - the pattern "*" takes everything, else a plain match
int wild_match_any(std::string_view pattern, std::string_view subject)
{
    return pattern == "*" || wild_match(subject, pattern) == 1;
}

// wild_list_match - an access list of the settings against a subject
int wild_list_match(std::string_view list, std::string_view subject)
{
    std::string subj = lowered(subject);
    int result = 0;
    size_t i = 0;
    for (;;) {
        size_t comma = list.find(',', i);
        bool last = comma == std::string_view::npos;
        std::string_view raw = list.substr(i, last ? std::string_view::npos : comma - i);
        if (last && raw.empty()) break;  // a trailing comma ends the list
        std::string item = lowered(raw);
        bool negated = !item.empty() && item[0] == '!';
        if (wild_match(subj, std::string_view(item).substr(negated)) == 1) result = !negated;
        if (last) break;
        i = comma + 1;
    }
    return result;
}
