// SPDX-License-Identifier: GPL-3.0-or-later
// What the HTTP API reads from a request, the web configuration file and
// the users' passwords, without a server.
#include "Password.h"
#include "WebConfig.h"
#include "WebRequest.h"

#include <gtest/gtest.h>

namespace {

// A fixed "now" in milliseconds since the epoch, so relative times resolve to exact numbers:
// since=2h becomes kNow minus 7,200,000.
constexpr std::int64_t kNow = 1'800'000'000'000;

// Each case is a raw query string. An empty error means the string must parse to exactly those
// items; otherwise it must fail with a message containing that text.
TEST(WebQuery, ItemsAreDecodedOrRefusedWithAReason) {
    struct TCase {
        std::string raw;
        TQueryItems items;
        std::string error;
    };
    // The cases show the rules. Empty pieces between ampersands are skipped and + becomes a space.
    // Escapes are decoded only after splitting, so an escaped & or = stays inside the value. An
    // empty value is kept, but an empty or missing name is refused. Decoded bytes must be UTF-8
    // without control characters: the lone lead byte, the overlong pair and the encoded surrogate
    // are malformed, while %C2%9B is well-formed but a C1 control. A name given twice is refused
    // rather than one value winning.
    const std::vector<TCase> cases = {
        {"", {}, ""},
        {"site=Hill+Top&limit=5", {{"site", "Hill Top"}, {"limit", "5"}}, ""},
        {"site=M%C3%BCnster&&", {{"site", "M\xC3\xBCnster"}}, ""},
        {"site=a%2Bb%26c%3Dd", {{"site", "a+b&c=d"}}, ""},
        {"site=", {{"site", ""}}, ""},
        {"site", {}, "is not NAME=VALUE"},
        {"=x", {}, "is not NAME=VALUE"},
        {"site=%zz", {}, "% not followed by two hexadecimal digits"},
        {"site=%4", {}, "% not followed by two hexadecimal digits"},
        {"site=%", {}, "% not followed by two hexadecimal digits"},
        {"site=a%00b", {}, "control characters or text that is not UTF-8"},
        {"site=%0a", {}, "control characters"},
        {"site=%C3", {}, "not UTF-8"},
        {"site=%C0%AF", {}, "not UTF-8"},
        {"site=%ED%A0%80", {}, "not UTF-8"},
        {"site=%C2%9B", {}, "control characters"},
        {"site=a&site=b", {}, "gives site= twice"},
    };
    for (const TCase& c : cases) {
        // Items and error are fresh for every case, so nothing left by an earlier case can make a
        // comparison pass.
        TQueryItems items;
        std::string error;
        const bool ok = ParseQueryString(c.raw, items, error);
        // Printing error on a mismatch shows why a query meant to be valid was refused.
        EXPECT_EQ(ok, c.error.empty()) << c.raw << ": " << error;
        // On failure only a substring of the message is checked, so the message may carry more
        // context around it.
        if (ok)
            EXPECT_EQ(items, c.items) << c.raw;
        else
            EXPECT_NE(error.find(c.error), std::string::npos) << c.raw << ": " << error;
    }
}

TEST(WebQuery, AlarmsAndValuesTakeTheirItemsOnly) {
    TAlarmsQuery alarms;
    std::string error;
    // An empty query is valid and falls back to the default line count.
    ASSERT_TRUE(ParseAlarmsQuery({}, kNow, alarms, error));
    EXPECT_EQ(alarms.limit, kRecentJournal) << "the newest lines when nothing is said";
    // site= and since= each land in their own field. since=2h counts back from the now passed in,
    // giving kNow minus 7,200,000 ms.
    ASSERT_TRUE(ParseAlarmsQuery({{"site", "north"}, {"since", "2h"}}, kNow, alarms, error));
    EXPECT_EQ(alarms.site, "north");
    EXPECT_EQ(alarms.sinceMs, kNow - 2 * 3600 * 1000);
    EXPECT_EQ(alarms.limit, kMaxJournalLines) << "since= alone: no more than the most lines";
    // An absolute UTC time is read as well, and an explicit limit replaces the default.
    ASSERT_TRUE(ParseAlarmsQuery({{"since", "2027-01-15T10:00:00Z"}, {"limit", "10"}}, kNow, alarms,
                                 error));
    // 1800007200000 is 7,200,000 ms, two hours, after kNow.
    EXPECT_EQ(alarms.sinceMs, 1800007200000);
    EXPECT_EQ(alarms.limit, 10);
    // A bare number is taken as milliseconds since the epoch, unchanged.
    ASSERT_TRUE(ParseAlarmsQuery({{"since", "1700000000123"}}, kNow, alarms, error));
    EXPECT_EQ(alarms.sinceMs, 1700000000123);

    TValuesQuery values;
    // values needs site, device and parameter; from, to and limit are optional.
    ASSERT_TRUE(ParseValuesQuery(
        {{"site", "north"}, {"device", "SS200"}, {"parameter", "0"}, {"to", "2027-01-15Z"}}, kNow,
        values, error))
        << error;
    // Without from= the range starts at 0.
    EXPECT_EQ(values.fromMs, 0);
    // A date with no time ends at the last millisecond of that day. The following midnight is
    // 1800057600000, 16 hours after kNow, and one is taken off.
    EXPECT_EQ(values.toMs, 1800057600000 - 1) << "a date alone as the end: its last moment";
    EXPECT_EQ(values.limit, kMaxValueRows) << "never unbounded";
    ASSERT_TRUE(ParseValuesQuery(
        {{"site", "north"}, {"device", "SS200"}, {"parameter", "0"}, {"limit", "25"}}, kNow, values,
        error))
        << error;
    EXPECT_EQ(values.limit, 25);
    std::string site;
    // ParseSiteQuery takes site= and nothing else.
    ASSERT_TRUE(ParseSiteQuery({{"site", "Hill Top"}}, site, error));
    EXPECT_EQ(site, "Hill Top");
    EXPECT_FALSE(ParseSiteQuery({}, site, error));
    EXPECT_EQ(error, "this document needs site=");
    // Even with site= present, any extra item fails, and the message lists the known ones.
    EXPECT_FALSE(ParseSiteQuery({{"site", "n"}, {"since", "1h"}}, site, error));
    EXPECT_EQ(error, "unknown query item \"since\" (known: site)");

    // values picks the parser for a bad case: true for ParseValuesQuery, false for
    // ParseAlarmsQuery.
    struct TBad {
        TQueryItems items;
        bool values;
        std::string error;
    };
    // The alarm limit is refused outside 1 to 10000 and the values limit outside 1 to 100000.
    // from=1h and to=2h both count back from now, so from lies after to and is refused. An empty
    // parameter counts as missing.
    for (const TBad& c : std::vector<TBad>{
             {{{"limit", "0"}}, false, "limit=0 is not a number from 1 to 10000"},
             {{{"limit", "10001"}}, false, "limit=10001 is not"},
             {{{"limit", "5x"}}, false, "limit=5x is not"},
             {{{"since", "yesterday"}}, false, "since=yesterday is not a time"},
             {{{"sight", "north"}}, false, "unknown query item \"sight\" (known: site, since"},
             {{{"site", "north"}, {"device", "d"}}, true, "values needs site=, device= and"},
             {{{"site", "n"}, {"device", "d"}, {"parameter", ""}}, true, "values needs"},
             {{{"site", "n"}, {"device", "d"}, {"parameter", "0"}, {"from", "1h"}, {"to", "2h"}},
              true,
              "from= is after to="},
             {{{"site", "n"}, {"device", "d"}, {"parameter", "0"}, {"limit", "100001"}},
              true,
              "limit=100001 is not a number from 1 to 100000"},
         }) {
        // alarms and values are reused across cases. Only the result and the error are checked,
        // not what a failed parse left in them.
        const bool ok = c.values ? ParseValuesQuery(c.items, kNow, values, error)
                                 : ParseAlarmsQuery(c.items, kNow, alarms, error);
        EXPECT_FALSE(ok) << c.error;
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
    // ParseEmptyQuery refuses any item at all.
    EXPECT_FALSE(ParseEmptyQuery({{"x", "1"}}, error));
    EXPECT_NE(error.find("takes none"), std::string::npos) << error;
}

TEST(WebOperation, BodiesBecomeTheSupervisorsRequestsOrAReason) {
    struct TCase {
        const char* operation;
        std::string body;
        nlohmann::json request;
        std::string error;
    };
    // A good body becomes the supervisor request, with a command key naming the operation.
    // duration is turned into seconds: 1h30m is 3600 + 1800 = 5400. ack takes either alarm or site
    // but not both, and shelve takes exactly one of duration or seconds. Fields a command does not
    // take are refused by name. seconds must be a positive whole number that fits, so 0, 1.5 and a
    // twenty-digit number all fail; 366d is refused as a duration. Bytes that are not UTF-8 inside
    // a JSON string make the whole body not JSON.
    const std::vector<TCase> cases = {
        {"ack",
         R"({"alarm":"n/a","comment":"on it"})",
         {{"command", "ack"}, {"alarm", "n/a"}, {"comment", "on it"}},
         ""},
        {"ack", R"({"site":"north"})", {{"command", "ack"}, {"site", "north"}}, ""},
        {"shelve",
         R"({"alarm":"n/a","duration":"1h30m"})",
         {{"command", "shelve"}, {"alarm", "n/a"}, {"seconds", 5400}},
         ""},
        {"shelve",
         R"({"alarm":"n/a","seconds":60})",
         {{"command", "shelve"}, {"alarm", "n/a"}, {"seconds", 60}},
         ""},
        {"unshelve", R"({"alarm":"n/a"})", {{"command", "unshelve"}, {"alarm", "n/a"}}, ""},
        {"out-of-service",
         R"({"site":"north","on":false})",
         {{"command", "out-of-service"}, {"site", "north"}, {"on", false}},
         ""},
        {"call", R"({"site":"north"})", {{"command", "call"}, {"site", "north"}}, ""},
        {"lend",
         R"({"site":"north","seconds":30})",
         {{"command", "lend"}, {"site", "north"}, {"seconds", 30}},
         ""},
        {"renew",
         R"({"site":"north","lease":"x","seconds":30})",
         {{"command", "renew"}, {"site", "north"}, {"lease", "x"}, {"seconds", 30}},
         ""},
        {"return",
         R"({"site":"north","lease":"x"})",
         {{"command", "return"}, {"site", "north"}, {"lease", "x"}},
         ""},
        {"lend", R"({"site":"north"})", {}, "lend needs site and seconds"},
        {"lend", R"({"seconds":30})", {}, "lend needs site and seconds"},
        {"renew", R"({"site":"north","seconds":30})", {}, "renew needs site, lease and seconds"},
        {"return", R"({"site":"north"})", {}, "return needs site and lease"},
        {"return", R"({"site":"north","lease":"x","seconds":3})", {}, "return takes no seconds"},

        {"ack", "", {}, "the body is not JSON"},
        {"ack", R"({"alarm":"n/a")", {}, "the body is not JSON"},
        {"ack", "{\"alarm\":\"\xC3\"}", {}, "the body is not JSON"},
        {"ack", R"(["n/a"])", {}, "the body of ack is not a JSON object"},
        {"ack", R"({})", {}, "ack needs either alarm or site"},
        {"ack", R"({"alarm":"a","site":"b"})", {}, "ack needs either alarm or site"},
        {"ack", R"({"alarm":""})", {}, "alarm is not a name"},
        {"ack", R"({"alarm":5})", {}, "alarm is not a name"},
        {"ack", R"({"alarm":"a","comment":5})", {}, "comment is not a text"},
        {"ack", R"({"alarm":"a","user":"root"})", {}, "ack takes no user (it takes alarm, site"},
        {"shelve", R"({"alarm":"a"})", {}, "shelve needs alarm and either duration or seconds"},
        {"shelve", R"({"duration":"1h"})", {}, "shelve needs alarm"},
        {"shelve", R"({"alarm":"a","duration":"1h","seconds":5})", {}, "shelve needs alarm"},
        {"shelve", R"({"alarm":"a","duration":"forever"})", {}, "duration is not a duration"},
        {"shelve", R"({"alarm":"a","duration":"366d"})", {}, "duration is not a duration"},
        {"shelve", R"({"alarm":"a","seconds":0})", {}, "seconds is not a whole number"},
        {"shelve", R"({"alarm":"a","seconds":1.5})", {}, "seconds is not a whole number"},
        {"shelve",
         R"({"alarm":"a","seconds":99999999999999999999})",
         {},
         "seconds is not a whole number"},
        {"out-of-service", R"({"site":"north","on":"yes"})", {}, "on is not true or false"},
        {"out-of-service", R"({"site":"north"})", {}, "out-of-service needs site and on"},
        {"call", R"({"site":null})", {}, "site is not a name"},
        {"reboot", R"({"site":"north"})", {}, "no operation reboot"},
    };
    for (const TCase& c : cases) {
        nlohmann::json request;
        std::string error;
        // request is compared whole, so a parsed body with an extra or a missing key fails the
        // case.
        const bool ok = ParseOperation(c.operation, c.body, request, error);
        EXPECT_EQ(ok, c.error.empty()) << c.operation << " " << c.body << ": " << error;
        if (ok)
            EXPECT_EQ(request, c.request) << c.body;
        else
            EXPECT_NE(error.find(c.error), std::string::npos) << c.body << ": " << error;
    }
}

// "secret" at cost 4, as crypt makes it ($2b$) and as htpasswd writes it
// ($2y$).
constexpr char kSecretB[] = "$2b$04$KBCwKxOzLha2MUDgW0PjXe/hE/UCO9qF89dOydoHjSwxcHev5LRn.";
// The same hash as kSecretB except for the variant letter, so both must verify the same password.
constexpr char kSecretY[] = "$2y$04$KBCwKxOzLha2MUDgW0PjXe/hE/UCO9qF89dOydoHjSwxcHev5LRn.";

TEST(WebPassword, BcryptHashesAreCheckedAndNamesNobodyHasMatchNothing) {
    EXPECT_TRUE(CheckCryptHash("secret", kSecretB));
    EXPECT_TRUE(CheckCryptHash("secret", kSecretY));
    EXPECT_FALSE(CheckCryptHash("Secret", kSecretB));
    // An eight-byte password with a NUL after "secret" must not match; that holds only if its full
    // length is hashed.
    EXPECT_FALSE(CheckCryptHash(std::string("secret\0x", 8), kSecretB))
        << "no password is cut short at a NUL";
    // A setting too short to be a bcrypt hash gives false rather than an error.
    EXPECT_FALSE(CheckCryptHash("secret", "$2b$04$short")) << "crypt refuses it";

    const TUserPasswords users(
        std::map<std::string, std::string>{{"alice", kSecretB}, {"bob", kSecretY}});
    EXPECT_TRUE(users.Check("alice", "secret"));
    EXPECT_TRUE(users.Check("bob", "secret"));
    EXPECT_FALSE(users.Check("alice", "wrong"));
    // An unknown user, an empty name and a table with no users all give false.
    EXPECT_FALSE(users.Check("carol", "secret"));
    EXPECT_FALSE(users.Check("", ""));
    EXPECT_FALSE(TUserPasswords().Check("alice", "secret"));

    // A name nobody has costs what the costliest user does.
    const std::string costly = "$2y$12$" + std::string(kSecretB).substr(7);
    // The dummy copies variant and cost from the costliest hash, here bob's $2y$12$.
    const std::string dummy =
        DummyBcryptSetting({{"alice", kSecretB}, {"bob", costly}, {"carol", kSecretY}});
    EXPECT_EQ(dummy.substr(0, 7), "$2y$12$");
    EXPECT_TRUE(IsBcryptHash(dummy)) << dummy;
    // With one user the dummy keeps that user's own variant and cost; with no users it is empty.
    EXPECT_EQ(DummyBcryptSetting({{"alice", kSecretB}}).substr(0, 7), "$2b$04$");
    EXPECT_EQ(DummyBcryptSetting({}), "");

    EXPECT_TRUE(IsBcryptHash(kSecretB));
    // Each of these is refused: plain text, another crypt scheme, 59 and 61 characters instead of
    // 60, the $2x variant, cost 03 below bcrypt's minimum of 4, and a hash of the right length
    // with a character outside bcrypt's alphabet.
    for (const std::string& bad :
         {std::string("secret"), std::string("$1$abc$def"), std::string(kSecretB).substr(0, 59),
          std::string(kSecretB) + ".", "$2x" + std::string(kSecretB).substr(3),
          "$2b$03" + std::string(kSecretB).substr(6), "$2b$04$" + std::string(52, '.') + "!"})
        EXPECT_FALSE(IsBcryptHash(bad)) << bad;
}

TEST(WebConfigFile, ReadsTlsAndUsersWithPathsFromItsFolder) {
    // The text mixes a comment line, a relative and an absolute path, and a plain and a
    // single-quoted hash, all of which must be read.
    const TWebConfigResult r = ParseWebConfig("# the exporters' format\n"
                                              "tls_server_config:\n"
                                              "  cert_file: tls/server.crt\n"
                                              "  key_file: /etc/ssl/server.key\n"
                                              "basic_auth_users:\n"
                                              "  alice: " +
                                                  std::string(kSecretB) +
                                                  "\n"
                                                  "  bob: '" +
                                                  kSecretY + "'\n",
                                              "/etc/tvsupervisor/web.yml");
    ASSERT_TRUE(r.Ok()) << r.errors[0].Text();
    // A relative path is resolved against the folder of the configuration file, /etc/tvsupervisor;
    // an absolute one is kept as written.
    EXPECT_EQ(r.config.certFile, "/etc/tvsupervisor/tls/server.crt");
    EXPECT_EQ(r.config.keyFile, "/etc/ssl/server.key");
    // Tls() holds once both the certificate and the key are set.
    EXPECT_TRUE(r.config.Tls());
    EXPECT_EQ(r.config.users,
              (std::map<std::string, std::string>{{"alice", kSecretB}, {"bob", kSecretY}}));
    // An empty file, one holding only a comment, and a users key with no entries all parse without
    // error, leaving TLS off and no users.
    for (const char* empty : {"", "# nothing yet\n", "basic_auth_users:\n"}) {
        const TWebConfigResult e = ParseWebConfig(empty, "web.yml");
        EXPECT_TRUE(e.Ok()) << empty;
        EXPECT_FALSE(e.config.Tls());
        EXPECT_TRUE(e.config.users.empty());
    }
}

TEST(WebConfigFile, WhatItDoesNotCarryOutIsAnErrorOnItsLine) {
    const std::string hash = kSecretB;
    struct TCase {
        std::string text;
        int line;
        std::string message;
    };
    for (const TCase& c : std::vector<TCase>{
             {"tls_server_config:\n  cert_file: a\n  key_file: b\n  client_ca_file: ca.crt\n", 4,
              "tls_server_config: client_ca_file is not supported by this service"},
             {"tls_server_config:\n  cert_file: a\n  key_file: b\n  min_version: TLS13\n", 4,
              "tls_server_config: min_version is not supported"},
             {"tls_server_config:\n  cert_file: a\n  keyfile: b\n", 3,
              "tls_server_config: unknown key keyfile (known: cert_file, key_file)"},
             {"tls_server_config:\n  cert_file: a\n", 1,
              "tls_server_config needs both cert_file and key_file"},
             {"tls_server_config: yes\n", 1, "tls_server_config needs cert_file and key_file"},
             {"http_server_config:\n  http2: false\n", 1, "http_server_config is not supported"},
             {"basic_auth_users:\n  alice: " + hash + "\nbasic_auth_user:\n  bob: x\n", 3,
              "unknown key basic_auth_user (known: tls_server_config, basic_auth_users)"},
             {"basic_auth_users:\n  alice: secret\n", 2,
              "basic_auth_users: the password of alice is not a bcrypt hash"},
             {"basic_auth_users:\n  alice:\n", 2, "basic_auth_users: alice needs a text"},
             {"basic_auth_users:\n  - alice\n", 2, "basic_auth_users needs NAME: BCRYPT-HASH"},
             {"basic_auth_users:\n  'a:b': " + hash + "\n", 2,
              "basic_auth_users: a:b is no user name"},
             {"basic_auth_users: [\n", 2, "is not YAML"},
             {"- tls_server_config\n", 1, "holds no mapping of keys"},
         }) {
        const TWebConfigResult r = ParseWebConfig(c.text, "/etc/tvsupervisor/web.yml");
        ASSERT_EQ(r.errors.size(), 1u) << c.text;
        EXPECT_EQ(r.errors[0].line, c.line) << r.errors[0].Text();
        // Text() puts the file path and the line before the message, as path:line: message, which
        // is how the expected string is built.
        EXPECT_NE(r.errors[0].Text().find("/etc/tvsupervisor/web.yml:" + std::to_string(c.line) +
                                          ": " + c.message),
                  std::string::npos)
            << r.errors[0].Text();
    }
}

} // namespace
