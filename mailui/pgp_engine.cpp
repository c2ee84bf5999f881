// pgp_engine.cpp - the PGP engine as delivered: absent, so start and end do
// nothing and every other operation fails, leaving the error text as it was
#include "mailui/pgp_engine.h"

namespace {

void absent_init(const std::string&) {}
int absent_key_gen(const std::string&, const std::string&, int, const std::string&, int, const std::string&,
                   std::string&)
{
    return 0;
}
int absent_key_list(const std::string&, std::string&) { return 0; }
int absent_key_count() { return 0; }
std::string absent_key_field(int, int) { return {}; }
int absent_key_delete(const std::string&, const std::string&, std::string&) { return 0; }
int absent_key_extract(const std::string&, const std::string&, const std::string&, std::string&) { return 0; }
int absent_keys_add(const std::string&, const std::string&, std::string&) { return 0; }
int absent_encrypt(const std::string&, const std::string&, const std::string&, const std::string&,
                   const std::string&, const std::string&, std::string&)
{
    return 0;
}
int absent_decrypt(const std::string&, const std::string&, const std::string&, const std::string&, std::string&)
{
    return 0;
}
void absent_end() {}

const pgp_engine_ops absent_engine = {absent_init,        absent_key_gen,     absent_key_list, absent_key_count,
                                      absent_key_field,   absent_key_delete,  absent_key_extract,
                                      absent_keys_add,    absent_encrypt,     absent_decrypt,  absent_end};

}  // namespace

pgp_engine_ops pgp_engine = absent_engine;

// pgp_engine_reset - the absent engine again (tests put doubles in)
void pgp_engine_reset() { pgp_engine = absent_engine; }

// pgp_init - start of a run; an engine would seed itself from the device
void pgp_init(const std::string& random_device) { pgp_engine.init(random_device); }

// pgp_key_gen - a new key pair in the ring of the key directory
int pgp_key_gen(const std::string& key_dir, const std::string& type, int bits, const std::string& uid, int life,
                const std::string& pass, std::string& error)
{
    return pgp_engine.key_gen(key_dir, type, bits, uid, life, pass, error);
}

// pgp_key_list - prepares the list that pgp_key_count and pgp_key_field read
int pgp_key_list(const std::string& key_dir, std::string& error) { return pgp_engine.key_list(key_dir, error); }

// pgp_key_count - how many keys the last listing found
int pgp_key_count() { return pgp_engine.key_count(); }

// pgp_key_field - one field of a listed key
std::string pgp_key_field(int key, int field) { return pgp_engine.key_field(key, field); }

// pgp_key_delete - a key out of the ring
int pgp_key_delete(const std::string& key_dir, const std::string& id, std::string& error)
{
    return pgp_engine.key_delete(key_dir, id, error);
}

// pgp_key_extract - a public key into a file (the signature key file)
int pgp_key_extract(const std::string& key_dir, const std::string& id, const std::string& file, std::string& error)
{
    return pgp_engine.key_extract(key_dir, id, file, error);
}

// pgp_keys_add - the keys a received message carries, into the ring
int pgp_keys_add(const std::string& key_dir, const std::string& file, std::string& error)
{
    return pgp_engine.keys_add(key_dir, file, error);
}

// pgp_encrypt - the sending code's text encrypted for `to` and/or signed
int pgp_encrypt(const std::string& key_dir, const std::string& to, const std::string& signing, const std::string& in,
                const std::string& out, const std::string& key, std::string& error)
{
    return pgp_engine.encrypt(key_dir, to, signing, in, out, key, error);
}

// pgp_decrypt - an encrypted section of a message, with the pass phrase
int pgp_decrypt(const std::string& key_dir, const std::string& pass, const std::string& in,
                const std::string& out, std::string& error)
{
    return pgp_engine.decrypt(key_dir, pass, in, out, error);
}

// pgp_end - end of a run
void pgp_end() { pgp_engine.end(); }
