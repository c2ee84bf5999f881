// settings.h - the settings file and its numbered keywords
//
// The settings file "<base>.ini" is found by a three-place search and read
// twice per run (start-up host, then the host a "vhost" request variable may
// choose). Every value is a text addressed by its keyword's position:
//   ini_read(path, vhost)  1 when a file was found and read, 0 after E21/E23
//   ini_get(pos)           the value, or "" when unset
//   ini_bool(pos)          "true" in any case, or exactly "1"; the table's
//                          default when unset
//   ini_int(pos)           the number, or the table's default (ini_spec)
//   ini_str(pos)           the text, or the table's default when empty
//   ini_set(pos, text)     store a value
//   ini_key_index(word)    position of a keyword, -1 when unknown
//   log_word(word)         the setting `log` switches on that detail
#pragma once

#include <string>
#include <string_view>
#include <vector>

enum ini_pos {
    INI_TEMPLATES = 0,
    INI_POPHOST = 1,
    INI_DEBUG = 2,
    INI_PAGESIZE = 3,
    INI_NOADVERT = 4,
    INI_CGI_PATH = 5,
    INI_ACCESS = 6,
    INI_LOG_FILE = 7,
    INI_READ_WRAP = 8,
    INI_CONTENT_TYPE = 9,
    INI_PORT = 10,
    INI_SMTPHOST = 11,
    INI_DOMAIN = 12,
    INI_SEND_WRAP = 13,
    INI_WORKAREA = 14,
    INI_RESERVED_15 = 15,
    INI_HELPEMAIL = 16,
    INI_VAR1 = 17,
    INI_VAR2 = 18,
    INI_VAR3 = 19,
    INI_VAR4 = 20,
    INI_VAR5 = 21,
    INI_VAR6 = 22,
    INI_VAR7 = 23,
    INI_ITEM_PRE1 = 24,
    INI_ITEM_POST1 = 25,
    INI_ITEM_PRE2 = 26,
    INI_ITEM_POST2 = 27,
    INI_HIDE_IP = 28,
    INI_FETCH_MIN = 29,
    INI_WASTE_NAME = 30,
    INI_OUTLOG = 31,
    INI_RANDOMDEVICE = 32,
    INI_COPY_NAME = 33,
    INI_BODY_ADD = 34,
    INI_REPLYTO_FIXED = 35,
    INI_FORCE_PRIMARY = 36,
    INI_HIDE_HOST = 37,
    INI_INLINE_OPTIONS = 38,
    INI_TIMEZONE = 39,
    INI_NOEDIT_REPLY_TO = 40,
    INI_NOEDIT_REAL_NAME = 41,
    INI_POP_DELETE_DEFAULT = 42,
    INI_RSET = 43,
    INI_HIDE_X_MAILER = 44,
    INI_DEFAULT_QUOTA = 45,
    INI_DEFAULT_MAX_DMSGS = 46,
    INI_DEFAULT_MAX_DKBYTES = 47,
    INI_NEW_MAIL_NAME = 48,
    INI_EMPTY_TRASH_ON_EXIT = 49,
    INI_NO_TRASH = 50,
    INI_AUTO_LOGOUT_MINS = 51,
    INI_KEEP_INDEX = 52,
    INI_MANAGER_PASSWORD = 53,
    INI_VALID_POP = 54,
    INI_VALID_TO = 55,
    INI_VALID_USER = 56,
    INI_PURGE_MINS = 57,
    INI_DATE_FORMAT = 58,
    INI_AT_POP = 59,
    INI_STATS_PATH = 60,
    INI_LOWERCASE_USERNAME = 61,
    INI_LOWERCASE_PASSWORD = 62,
    INI_SHOW_TIFF = 63,
    INI_MCACHE_KBYTES = 64,
    INI_POP_TIMEOUT = 65,
    INI_MAX_SENDS = 66,
    INI_NO_IPCHECK = 67,
    INI_ALLOW_SCRIPT = 68,
    INI_ALLOW_JAVA = 69,
    INI_ALLOW_FORM = 70,
    INI_PERUSER_POPHOST = 71,
    INI_ADD_HEADER = 72,
    INI_LANGUAGE_FILE = 73,
    INI_TEMP_AREA = 74,
    INI_TESTWEB = 75,
    INI_LAST_FIRST = 76,
    INI_FRAMES_DEFAULT = 77,
    INI_SEPARATOR = 78,
    INI_SAVE_V_ASIS = 79,
    INI_URL_NEWPAGE = 80,
    INI_HASH_NUM = 81,
    INI_TPL_SET = 82,
    INI_HBIMG = 83,
    INI_CACHE_POSTS = 84,
    INI_SUFFIX = 85,
    INI_VHOST_MATCH = 86,
    INI_PICK_ABOOK_MAX = 87,
    INI_ALLOW_DASH = 88,
    INI_KCGI = 89,
    INI_VALID_FROM_IP = 90,
    INI_NO_TCODE = 91,
    INI_COOKIE_IPCHECK = 92,
    INI_WORK = 93,
    INI_ALLOW_SLASH = 94,
    INI_NO_QUOTED_PRINTABLE = 95,
    INI_IPCHECK = 96,
    INI_USER_PREFIX = 97,
    INI_SWEDISH = 98,
    INI_HASH_METHOD = 99,
    INI_NO_REF_ENCODE = 100,
    INI_REPLY_PREFIX = 101,
    INI_POPLIST_WIDTH = 102,
    INI_TOP = 103,
    INI_USE_PAGE_SIZE = 104,
    INI_NO_MANAGER = 105,
    INI_SET_CHARSET = 106,
    INI_NOTEST = 107,
    INI_MANAGER_IP = 108,
    INI_TEXT_STDIN = 109,
    INI_WML = 110,
    INI_NO_PICK_IN_TOLIST = 111,
    INI_STATS = 112,
    INI_BODY_LIMIT = 113,
    INI_SMTP_PORT = 114,
    INI_PREFIX = 115,
    INI_LOCK_ID = 116,
    INI_LOGOUT_TIME = 117,
    INI_LOG = 118,
    INI_ISO = 119,
    INI_NO_LOCKS = 120,
    INI_ALLOW_DOT = 121,
    INI_UTOK_COOKIE = 122,
    INI_ALLOW_DOTDOT = 123,
    INI_MATCH = 124,
    INI_ORIGINAL_POPHOST = 125,
    INI_AUTO_LOGIN = 126,
    INI_NETAUTH = 127,
    INI_NO_DELETE = 128,
    INI_FIXED_FOLDERS = 129,
    INI_REQUIRE_COOKIES = 130,
    INI_NO_RENAME = 131,
    INI_LOWERCASE_POPHOST = 132,
    INI_LIMIT_LIST = 133,
    INI_SET_STATUS = 134,
    INI_READ_STATUS = 135,
    INI_NO_CHECKSUM = 136,
    INI_NO_COOKIE_DOMAIN = 137,
    INI_NO_SENDER = 138,
    INI_FLD_MAXLENGTH = 139,
    INI_EXTENDED_INDEX = 140,
    INI_READ_FLAG = 141,
    INI_LOCK_WAIT = 142,
    INI_LOCK_OLD = 143,
    INI_PAUSE = 144,
    INI_NFS = 145,
    INI_LOCK_FORCE_WAIT = 146,
    INI_POP_DELAY = 147,
    INI_STREAM_MAX = 148,
    INI_FIX_FROM = 149,
    INI_POP_RETRY = 150,
    INI_POP_BUSY = 151,
    INI_NO_CMD_URL = 152,
    INI_EMPTY_PASSWORDS = 153,
    INI_NO_SLASH_FILENAME = 154,
    INI_DISKUSE_ON_LOGOUT = 155,
    INI_NO_NEW_USERS = 156,
    INI_DUMP = 157,
    INI_SMTP_AUTH = 158,
    // Secrets of the installation, kept after the documented positions so
    // that those keep their numbers; the configuration display masks them.
    INI_TESTWEB_PASSWORD = 159,
    INI_TESTWEB2_PASSWORD = 160,
    INI_TABLE_SIZE = 161
};

// Number of template set slots (slot 0 is never used).
constexpr int TPL_SETS_MAX = 30;
// Longest value a settings line keeps after trimming, and longest path.
constexpr size_t INI_VALUE_MAX = 511;
// Longest virtual host name.
constexpr size_t VHOST_MAX = 255;

struct work_range {
    std::string from, to, dir;
};

// ini_spec - what a keyword's value is: its kind, its default and the
// bounds of a number. The table of them is the one source of every default:
// a call site reads ini_int, ini_bool or ini_str and never names one.
//   `stored` defaults are written into an unset position after reading (the
//   configuration display shows them); the others are only what the typed
//   readers give for an unset value.
enum ini_kind { INI_KIND_TEXT, INI_KIND_BOOL, INI_KIND_INT };
struct ini_spec {
    int pos;
    ini_kind kind;
    const char* text;  // the default as a settings line would give it
    bool stored;
    long min, max;     // an INI_KIND_INT value outside them is the default
};

extern const char* const ini_keys[INI_TABLE_SIZE];
extern const ini_spec ini_specs[];
extern const int ini_specs_count;
// The entry of a position, nullptr when it has none.
const ini_spec* ini_spec_of(int pos);
// The value of a numeric setting: the number it begins with, or its default
// when it is unset, holds no number or is out of its bounds (0 without one).
// The value of a switch: "true" in any case or "1"; its default when unset.
// The value of a text: its default when unset or empty.
const std::string& ini_str(int pos);
long ini_default_int(int pos);

int ini_read(const std::string& path, const std::string& vhost);
const std::string& ini_get(int pos);
bool ini_is_set(int pos);
int ini_bool(int pos);
int ini_int(int pos);
void ini_set(int pos, std::string_view text);
void ini_unset(int pos);
int ini_key_index(std::string_view keyword);
bool log_word(std::string_view word);
std::string trim_text(std::string_view text);
std::string tpl_dir();
// A file in the shared work area (`workarea`, else `templates`).
std::string work_path(std::string_view name);
const std::string& tpl_set_path(int set);
const std::vector<work_range>& work_ranges();
const std::string& ini_path_used();
// The copies of `pophost` and `original_pophost` the user-directory code
// maps renamed mail hosts with; the second is empty when both are equal.
const std::string& ini_pophost_copy();
const std::string& ini_original_pophost_copy();
// Position of the separator that ends the directory part of a program or
// settings path: the last '/' or '\' not directly after ".cgi"; npos if none.
size_t path_separator_pos(std::string_view path);
// A virtual host name as it may reach a cookie domain: [A-Za-z0-9.:-]{1,255}.
bool vhost_acceptable(std::string_view name);
// Clears every setting; for tests and for a fresh run.
void ini_reset();
