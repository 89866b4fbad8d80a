// uidkey_fixture.h - the identity-burn fixture with the station's UID key
// in place: an RSA key pair made by the openssl CLI (once per process), its
// public half as "formal_pub.pem" and the UID key module in the program
// folder, and UID tokens signed with the private half as the factory
// server makes them.
#pragma once

#include <filesystem>
#include <string>

#include "burn_fixture.h"
#include "qvtest/files.h"

namespace burntest {

class UidKeyTest : public BurnTest {
  protected:
    void SetUp() override {
        BurnTest::SetUp();
        ASSERT_TRUE(Keys().ok) << Keys().error;
        std::filesystem::copy_file(Keys().publicKey, Work("formal_pub.pem"));
        std::filesystem::copy_file(records::TestProgram("libqvuidkey.so"), Work("libqvuidkey.so"));
        session.upload.server.bDecodeUid = 1;
    }

    // Base64 of `uid` signed (PKCS#1 v1.5, no digest) with a private key:
    // the pair's own, or the other pair's.
    static std::string Token(const std::string& uid, bool otherKey = false) {
        const records::ProgramResult signed_ =
            records::RunProgram({"openssl", "pkeyutl", "-sign", "-inkey",
                                 otherKey ? Keys().otherPrivateKey : Keys().privateKey},
                                uid);
        const records::ProgramResult text =
            records::RunProgram({"openssl", "base64", "-A"}, signed_.out);
        return text.out;
    }

    struct KeyFiles {
        bool ok = false;
        std::string error;
        std::string privateKey, publicKey, otherPrivateKey;
    };
    static const KeyFiles& Keys() {
        static qvtest::TempDir dir;
        static const KeyFiles keys = [] {
            KeyFiles k;
            k.privateKey = dir.Path("server.pem");
            k.otherPrivateKey = dir.Path("other.pem");
            k.publicKey = dir.Path("public.pem");
            for (const std::string& key : {k.privateKey, k.otherPrivateKey}) {
                const auto made =
                    records::RunProgram({"openssl", "genpkey", "-algorithm", "RSA", "-pkeyopt",
                                         "rsa_keygen_bits:2048", "-out", key});
                if (made.status != 0) {
                    k.error = made.err;
                    return k;
                }
            }
            const auto pub = records::RunProgram(
                {"openssl", "pkey", "-in", k.privateKey, "-pubout", "-out", k.publicKey});
            k.ok = pub.status == 0;
            k.error = pub.err;
            return k;
        }();
        return keys;
    }
    static std::string ServerKeyPem() { return qvtest::ReadFile(Keys().privateKey).value_or(""); }
};

}  // namespace burntest
