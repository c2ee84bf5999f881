// pgp_engine.h - the PGP engine the key pages, sending and reading hand work to
//
// The engine keeps a user's key ring in a key directory and works on files.
// Every operation but start, end and the two list questions returns 1 for
// success and 0 for failure, and may leave a message in `error` (at most
// PGP_ERROR_MAX characters are shown of it). A real engine is a program run
// with an argument vector, never through a shell, and is never handed the
// pass phrase on a command line or in a log.
//   pgp_init(random_device)  start of a run (setting `randomdevice`)
//   pgp_key_gen(dir, type, bits, uid, life, pass, error)  a new key pair
//   pgp_key_list(dir, error)  prepares the list of the ring's keys
//   pgp_key_count()          the number of keys listed
//   pgp_key_field(key, f)    field f (0 to 4) of a listed key: 0 to 2 shown
//                            as they come, 3 the key id, 4 the display name
//   pgp_key_delete(dir, id, error)         removes a key from the ring
//   pgp_key_extract(dir, id, file, error)  writes a public key to a file
//   pgp_keys_add(dir, file, error)         adds the keys found in a file
//   pgp_encrypt(dir, to, signing, in, out, key, error)  encrypts and/or
//                            signs file in into file out
//   pgp_decrypt(dir, pass, in, out, error) decrypts file in into file out
//   pgp_end()                end of every run
// The engine as delivered is absent: start and end do nothing, the count is
// 0, a field is empty and every other operation fails without a message.
//   pgp_engine               the operations in use (a test puts a double in)
//   pgp_engine_reset()       the absent engine again
#pragma once

#include <string>

// How much of an engine's message is shown.
constexpr size_t PGP_ERROR_MAX = 511;

struct pgp_engine_ops {
    void (*init)(const std::string& random_device);
    int (*key_gen)(const std::string& dir, const std::string& type, int bits, const std::string& uid, int life,
                   const std::string& pass, std::string& error);
    int (*key_list)(const std::string& dir, std::string& error);
    int (*key_count)();
    std::string (*key_field)(int key, int field);
    int (*key_delete)(const std::string& dir, const std::string& id, std::string& error);
    int (*key_extract)(const std::string& dir, const std::string& id, const std::string& file, std::string& error);
    int (*keys_add)(const std::string& dir, const std::string& file, std::string& error);
    int (*encrypt)(const std::string& dir, const std::string& to, const std::string& signing, const std::string& in,
                   const std::string& out, const std::string& key, std::string& error);
    int (*decrypt)(const std::string& dir, const std::string& pass, const std::string& in, const std::string& out,
                   std::string& error);
    void (*end)();
};
extern pgp_engine_ops pgp_engine;
void pgp_engine_reset();

void pgp_init(const std::string& random_device);
int pgp_key_gen(const std::string& key_dir, const std::string& type, int bits, const std::string& uid, int life,
                const std::string& pass, std::string& error);
int pgp_key_list(const std::string& key_dir, std::string& error);
int pgp_key_count();
std::string pgp_key_field(int key, int field);
int pgp_key_delete(const std::string& key_dir, const std::string& id, std::string& error);
int pgp_key_extract(const std::string& key_dir, const std::string& id, const std::string& file, std::string& error);
int pgp_keys_add(const std::string& key_dir, const std::string& file, std::string& error);
int pgp_encrypt(const std::string& key_dir, const std::string& to, const std::string& signing, const std::string& in,
                const std::string& out, const std::string& key, std::string& error);
int pgp_decrypt(const std::string& key_dir, const std::string& pass, const std::string& in,
                const std::string& out, std::string& error);
void pgp_end();
