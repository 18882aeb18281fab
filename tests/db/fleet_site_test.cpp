// SPDX-License-Identifier: MIT
// What a site relies on fleet and the --db commands for, in both databases: the pending estimate at each
// recorder's own interval (the same as report's), a recorder with no valid line, names that are not
// UTF-8, product numbers above 2^31, what files.records counts, no password in any message, database text
// shown as text, and a SQLite file read by a user who may not write its folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli_process.h"
#include "support/databases.h"
#include "support/files.h"
#include "support/record_lines.h"

namespace korvel::testing {
namespace {

constexpr int64_t kRing = 32767;

// Seconds since 1970 as "YYYY-MM-DD hh:mm:ss", by the standard library's calendar.
std::string ClockAt(int64_t utc) {
    const std::time_t t = static_cast<std::time_t>(utc);
    const std::tm at = *std::gmtime(&t);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &at);
    return text;
}

int64_t ParseIsoUtc(const std::string& text) {
    std::tm at{};
    std::sscanf(text.c_str(), "%d-%d-%dT%d:%d:%d", &at.tm_year, &at.tm_mon, &at.tm_mday, &at.tm_hour,
                &at.tm_min, &at.tm_sec);
    at.tm_year -= 1900;
    at.tm_mon -= 1;
    return static_cast<int64_t>(timegm(&at));
}

std::string Hex(const std::string& bytes) {
    std::string hex;
    for (unsigned char c : bytes) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", c);
        hex += two;
    }
    return hex;
}

// The databases a case runs against: a SQLite file always, the PostgreSQL of the suite where it runs.
struct Store {
    std::string kind, url;
    std::vector<std::string> Query(const std::string& sql) const {
        return kind == "sqlite" ? SqliteQuery(url, sql) : PostgresQuery(url, sql);
    }
};

class FleetSite : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { server_ = new PostgresServer; }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }

    // A new empty database of each kind.
    std::vector<Store> Stores() {
        std::vector<Store> stores = {{"sqlite", db_dir_ / ("korvel" + std::to_string(++made_) + ".sqlite")}};
        if (server_->running()) {
            stores.push_back({"postgresql", server_->CreateDatabase("site" + std::to_string(++databases_))});
        } else {
            std::printf("PostgreSQL not tested: %s%s\n", server_->skip_reason().c_str(),
                        server_->error().c_str());
        }
        return stores;
    }

    static PostgresServer* server_;
    static int databases_;
    TempDir db_dir_;
    int made_ = 0;
};
PostgresServer* FleetSite::server_ = nullptr;
int FleetSite::databases_ = 0;

const nlohmann::json* Row(const nlohmann::json& rows, int64_t product) {
    for (const nlohmann::json& row : rows)
        if (row["product"] == product) return &row;
    return nullptr;
}

TEST_F(FleetSite, FleetAndReportCountThePendingRecordsAtEachRecordersOwnInterval) {
    struct Recorder {
        unsigned product;
        int interval;
        int64_t days_since;  // the newest record about this many days before now
    };
    // Every 60 s, 18 days since: about 25,920 pending, overwritten in under 5 days (due). Every 300 s,
    // 100 days since: 28,800 pending, about 14 days left. At 121 s either would be wrong.
    const Recorder recorders[] = {{601, 60, 18}, {1211, 121, 10}, {3001, 300, 100}};
    const int64_t now = static_cast<int64_t>(std::time(nullptr));
    TempDir dir;
    // Whole intervals and a half since the newest record: a command that starts a few seconds after the
    // test counts the same.
    auto elapsed = [](const Recorder& r) {
        return r.days_since * 86400 / r.interval * r.interval + r.interval / 2;
    };
    for (const Recorder& r : recorders) {
        const int64_t newest = now - elapsed(r);
        const std::string product = std::to_string(r.product);
        dir.Write(RecordFileName(0, r.product),
                  ClockLines(
                      ClockAt(newest - 199 * r.interval).c_str(), "+00:00", 200, [](int i) { return i % 50; },
                      product.c_str(), r.interval));
    }
    // What the recorder took since its newest record, at its interval, into a ring of 32,767.
    auto expected = [&](const Recorder& r) {
        const int64_t taken = elapsed(r) / r.interval;
        const int64_t pending = std::min(taken, kRing);
        const int64_t seconds_left = (kRing + 1 - pending) * r.interval;
        return std::tuple{pending, taken - pending, seconds_left};
    };

    const ProcessResult report = RunCli({"report", "--dir", dir.path(), "--output", dir / "overview.html"});
    ASSERT_EQ(report.exit_code, 0) << report.err;
    const std::string page = dir.Read("overview.html");
    for (const Recorder& r : recorders) {
        const auto [pending, lost, seconds_left] = expected(r);
        EXPECT_NE(page.find("约 " + std::to_string(pending) + " 条"), std::string::npos) << r.product;
    }

    for (const Store& store : Stores()) {
        SCOPED_TRACE(store.kind);
        const ProcessResult ingest = RunCli({"ingest", "--dir", dir.path(), "--db", store.url});
        ASSERT_EQ(ingest.exit_code, 0) << ingest.err;
        const ProcessResult fleet = RunCli({"fleet", "--db", store.url, "--json"});
        EXPECT_EQ(fleet.exit_code, 5) << fleet.err;  // the 60 s recorder is due
        const nlohmann::json rows = nlohmann::json::parse(fleet.out);
        for (const Recorder& r : recorders) {
            SCOPED_TRACE(r.product);
            const nlohmann::json* row = Row(rows, r.product);
            ASSERT_NE(row, nullptr) << fleet.out;
            const auto [pending, lost, seconds_left] = expected(r);
            EXPECT_EQ((*row)["interval_seconds"], r.interval);
            EXPECT_EQ((*row)["pending"], pending);
            EXPECT_EQ((*row)["lost"], lost);
            // The command's clock is a little later than the test's.
            const int64_t overwritten = ParseIsoUtc((*row)["overwritten"].get<std::string>());
            EXPECT_GE(overwritten, now + seconds_left);
            EXPECT_LE(overwritten, now + seconds_left + 60);
            EXPECT_EQ((*row)["due"], seconds_left <= 7 * 86400);
        }
        const ProcessResult text = RunCli({"fleet", "--db", store.url});
        EXPECT_NE(text.out.find("not yet downloaded: about 25920 records"), std::string::npos) << text.out;
        EXPECT_NE(text.out.find("3 recorders, 1 due within 7 days, 0 incomplete"), std::string::npos)
            << text.out;
    }
}

TEST_F(FleetSite, ARecorderWhoseLinesAreAllDamagedIsInTheFleetIncompleteWithItsDamage) {
    TempDir dir;
    dir.Write(RecordFileName(0), RecordLines(0, 99));
    std::string damaged;
    for (int seq = 0; seq < 10; ++seq) {
        std::string line = RecordLine(seq, "777");
        line[line.size() - 2] = line[line.size() - 2] == '0' ? '1' : '0';  // its checksum
        damaged += line;
    }
    dir.Write(RecordFileName(1, 777), damaged);
    // A recorder of one record has no usual interval: nothing is estimated from one.
    dir.Write(RecordFileName(2, 555), RecordLines(0, 0, "0555"));
    for (const Store& store : Stores()) {
        SCOPED_TRACE(store.kind);
        EXPECT_EQ(RunCli({"ingest", "--dir", dir.path(), "--db", store.url}).exit_code, 5);
        const ProcessResult fleet = RunCli({"fleet", "--db", store.url, "--json"});
        EXPECT_EQ(fleet.exit_code, 5);
        const nlohmann::json rows = nlohmann::json::parse(fleet.out);
        ASSERT_EQ(rows.size(), 3u) << fleet.out;
        const nlohmann::json* single = Row(rows, 555);
        ASSERT_NE(single, nullptr) << fleet.out;
        EXPECT_EQ((*single)["records"], 1);
        EXPECT_TRUE((*single)["interval_seconds"].is_null()) << fleet.out;
        EXPECT_TRUE((*single)["pending"].is_null()) << fleet.out;
        EXPECT_EQ((*single)["due"], false);
        const nlohmann::json* row = Row(rows, 777);
        ASSERT_NE(row, nullptr) << fleet.out;
        EXPECT_EQ((*row)["records"], 0);
        EXPECT_EQ((*row)["damaged_lines"], 10);
        EXPECT_EQ((*row)["complete"], false);
        EXPECT_TRUE((*row)["pending"].is_null());
        EXPECT_TRUE((*row)["newest"].is_null());
        const ProcessResult text = RunCli({"fleet", "--db", store.url});
        EXPECT_NE(text.out.find("product 777\n  records: 0"), std::string::npos) << text.out;
        EXPECT_NE(text.out.find("no usual interval yet\n"), std::string::npos) << text.out;
        EXPECT_NE(text.out.find("3 recorders, 1 due within 7 days, 1 incomplete"), std::string::npos)
            << text.out;
        const ProcessResult html = RunCli({"fleet", "--db", store.url, "--html"});
        EXPECT_NE(
            html.out.find("<td data-sort=\"777\">777</td><td class=\"state\" data-sort=\"1\">需处理：不完整"),
            std::string::npos);
    }
}

TEST_F(FleetSite, NamesThatAreNotUtf8LoadAndComeBackByteForByte) {
    TempDir dir;
    const std::string gbk = "\xbc\xc7\xc2\xbc";  // "记录" in GBK, as a share without UTF-8 names shows it
    for (int k = 0; k < 5; ++k) dir.Write(RecordFileName(k), RecordLines(k * 100, k * 100 + 99));
    const std::string name = gbk + "-" + RecordFileName(5);
    dir.Write(gbk + "/" + name, RecordLines(500, 599));
    const ProcessResult folder = RunCli({"archive", "--dir", dir.path()});
    ASSERT_EQ(folder.exit_code, 0) << folder.err;
    for (const Store& store : Stores()) {
        SCOPED_TRACE(store.kind);
        const ProcessResult ingest = RunCli({"ingest", "--dir", dir.path(), "--db", store.url});
        ASSERT_EQ(ingest.exit_code, 0) << ingest.err;
        EXPECT_NE(ingest.out.find("files: 6 (6 loaded, 0 loaded before)"), std::string::npos) << ingest.out;
        const std::string hex = store.kind == "sqlite"
                                    ? "lower(hex(raw_name)) || '|' || lower(hex(raw_path))"
                                    : "encode(raw_name, 'hex') || '|' || encode(raw_path, 'hex')";
        EXPECT_EQ(store.Query("SELECT " + hex + " FROM files WHERE raw_name IS NOT NULL"),
                  std::vector<std::string>{Hex(name) + "|" + Hex(gbk + "/" + name)});
        // Shown as the folder commands show it, and read again in the same order.
        const ProcessResult db = RunCli({"archive", "--db", store.url});
        ASSERT_EQ(db.exit_code, 0) << db.err;
        EXPECT_EQ(db.out.substr(db.out.find('\n')), folder.out.substr(folder.out.find('\n')));
        EXPECT_NE(RunCli({"ingest", "--dir", dir.path(), "--db", store.url})
                      .out.find("(0 loaded, 6 loaded before)"),
                  std::string::npos);
    }
}

TEST_F(FleetSite, ProductNumbersAbove2To31StayWholeAndAnOlderDatabaseIsMendedInPlace) {
    constexpr int64_t kProduct = 3000000000;
    TempDir dir;
    dir.Write(RecordFileName(0, static_cast<unsigned>(kProduct)),
              RecordLines(0, 49, "3000000000") + RecordLines(60, 99, "3000000000"));
    for (const Store& store : Stores()) {
        SCOPED_TRACE(store.kind);
        ASSERT_EQ(RunCli({"ingest", "--dir", dir.path(), "--db", store.url}).exit_code, 0);
        const std::vector<std::string> whole = {"3000000000|3000000000|3000000000|3000000000"};
        const std::string sql =
            "SELECT (SELECT DISTINCT product FROM records), (SELECT product FROM files), "
            "(SELECT product FROM gaps), (SELECT DISTINCT product FROM device_steps)";
        EXPECT_EQ(store.Query(sql), whole);
        const nlohmann::json rows = nlohmann::json::parse(RunCli({"fleet", "--db", store.url, "--json"}).out);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0]["product"], kProduct);
        EXPECT_EQ(rows[0]["gaps"], 1);

        // As an older korvel-cli left it: the numbers less 2^32, the schema one step back.
        const bool sqlite = store.kind == "sqlite";
        const std::string back =
            "UPDATE records SET product = product - 4294967296; UPDATE files SET product = product - "
            "4294967296; "
            "UPDATE devices SET product = product - 4294967296; "
            "UPDATE device_steps SET product = product - 4294967296; " +
            std::string(
                sqlite ? "ALTER TABLE files DROP COLUMN raw_name; ALTER TABLE files DROP COLUMN raw_path; "
                         "DROP TABLE ledger; DROP TABLE ledger_findings; UPDATE korvel_schema SET version = 4"
                       : "ALTER TABLE files DROP COLUMN raw_name, DROP COLUMN raw_path; "
                         "DROP TABLE ledger, ledger_findings; UPDATE korvel_schema SET version = 3");
        if (sqlite) {
            EXPECT_EQ(SqliteExec(store.url, back), "");
        } else {
            EXPECT_EQ(PostgresQuery(store.url, back), std::vector<std::string>{});
        }
        EXPECT_EQ(RunCli({"fleet", "--db", store.url}).exit_code, 4);  // a reader leaves it to ingest
        ASSERT_EQ(RunCli({"ingest", "--dir", dir.path(), "--db", store.url}).exit_code, 0);
        EXPECT_EQ(store.Query("SELECT version FROM korvel_schema"),
                  std::vector<std::string>{sqlite ? "6" : "5"});
        EXPECT_EQ(store.Query(sql), whole);
    }
}

TEST_F(FleetSite, FilesRecordsCountsTheFilesOwnDistinctRecordsWhateverElseTheRunLoaded) {
    TempDir both, alone;
    const std::string first = RecordLines(0, 299), second = RecordLines(299, 598);  // repeats the stop record
    both.Write(RecordFileName(0), first);
    both.Write(RecordFileName(1), second);
    both.Write("copy/" + RecordFileName(2), first);  // another name, the same records
    alone.Write(RecordFileName(1), second);
    for (const Store& store : Stores()) {
        SCOPED_TRACE(store.kind);
        ASSERT_EQ(RunCli({"ingest", "--dir", both.path(), "--db", store.url}).exit_code, 0);
        EXPECT_EQ(store.Query("SELECT path, records, added FROM files ORDER BY path"),
                  (std::vector<std::string>{RecordFileName(0) + "|300|300", RecordFileName(1) + "|300|299",
                                            "copy/" + RecordFileName(2) + "|300|0"}));
    }
    for (const Store& store : Stores()) {
        SCOPED_TRACE(store.kind);
        ASSERT_EQ(RunCli({"ingest", "--dir", alone.path(), "--db", store.url}).exit_code, 0);
        EXPECT_EQ(store.Query("SELECT path, records, added FROM files"),
                  std::vector<std::string>{RecordFileName(1) + "|300|300"});
    }
}

TEST_F(FleetSite, DatabaseTextReachesTheTerminalEscaped) {
    TempDir dir;
    dir.Write(RecordFileName(0), RecordLines(0, 9));
    const std::string db = db_dir_ / "k\x1b[2Jq.sqlite";
    const ProcessResult ingest = RunCli({"ingest", "--dir", dir.path(), "--db", db});
    ASSERT_EQ(ingest.exit_code, 0) << ingest.err;
    EXPECT_EQ(SqliteExec(db, "UPDATE files SET host = 'pc' || char(27) || ']0;owned' || char(7)"), "");
    for (const ProcessResult& result :
         {ingest, RunCli({"fleet", "--db", db}), RunCli({"archive", "--db", db})}) {
        EXPECT_EQ(result.out.find('\x1b'), std::string::npos) << result.out;
        EXPECT_EQ(result.out.find('\x07'), std::string::npos) << result.out;
        EXPECT_NE(result.out.find("k\\x1b[2Jq.sqlite"), std::string::npos) << result.out;
    }
    EXPECT_NE(RunCli({"fleet", "--db", db}).out.find("from pc\\x1b]0;owned\\x07"), std::string::npos);
}

TEST_F(FleetSite, SummariesAfterBackfillsFarGapsOffsetsAndSecondsRecordedTwiceEqualARecount) {
    // Record n of RecordLine is at 2024-01-31 00:00:00 UTC + n × 121 s; weeks between the loads' records,
    // so the records around where a load lands are far away.
    const int64_t at15000 = 1706659200 + 15000 * 121;
    const std::vector<std::string> loads = {
        RecordLines(20000, 20999),
        RecordLines(0, 99),                                           // older than all, weeks before
        RecordLines(10000, 10099),                                    // weeks from both sides
        RecordLine(20999, "0123", 7) + RecordLine(20998, "0123", 9),  // the same seconds, other values
        ClockLines(ClockAt(at15000 - 5 * 3600 + 7).c_str(), "-05:00", 50, [](int i) { return i; }),
        RecordLines(50, 149),       // half there already
        RecordLines(21000, 21010),  // newer than all again
    };
    for (const Store& store : Stores()) {
        SCOPED_TRACE(store.kind);
        TempDir dir;
        const std::string recount =
            store.kind == "sqlite"
                ? "SELECT step, count(*) FROM (SELECT utc - lag(utc) OVER (ORDER BY utc) AS step FROM "
                  "(SELECT DISTINCT utc FROM records)) WHERE step IS NOT NULL GROUP BY step ORDER BY step"
                : "SELECT step, count(*) FROM (SELECT extract(epoch FROM taken - lag(taken) OVER (ORDER BY "
                  "taken))::bigint AS step FROM (SELECT DISTINCT taken FROM records) t) s WHERE step IS NOT "
                  "NULL GROUP BY step ORDER BY step";
        for (size_t k = 0; k < loads.size(); ++k) {
            SCOPED_TRACE(k);
            dir.Write(RecordFileName(static_cast<int>(k)), loads[k]);
            ASSERT_EQ(RunCli({"ingest", "--dir", dir.path(), "--db", store.url}).exit_code, 0);
            EXPECT_EQ(store.Query("SELECT step, times FROM device_steps WHERE times <> 0 ORDER BY step"),
                      store.Query(recount));
            EXPECT_EQ(store.Query("SELECT records FROM devices"),
                      store.Query("SELECT count(*) FROM records"));
        }
    }
}

// Every way a --db URL can fail, with a password in it: no command says the password, or a piece of it,
// in any output, whichever part of libpq or korvel-cli wrote the sentence.
void ExpectNoSecretInAnyCommand(const std::string& url, const std::vector<std::string>& secrets,
                                TempDir& dir) {
    const std::vector<std::vector<std::string>> commands = {
        {"ingest", "--dir", dir.path(), "--db", url},
        {"fleet", "--db", url},
        {"fleet", "--db", url, "--json"},
        {"archive", "--db", url},
        {"export", "--product", "123", "--db", url},
        {"report", "--db", url, "--output", dir / "page.html"},
    };
    for (const std::vector<std::string>& command : commands) {
        SCOPED_TRACE(command.front());
        const ProcessResult result = RunCli(command);
        EXPECT_EQ(result.exit_code, 4) << result.err;
        EXPECT_FALSE(result.err.empty());
        for (const std::string& secret : secrets) {
            EXPECT_EQ(result.err.find(secret), std::string::npos) << result.err;
            EXPECT_EQ(result.out.find(secret), std::string::npos) << result.out;
        }
    }
}

TEST(NoSecretInMessages, AURLThatFailsBeforeAnyServerIsAskedNeverShowsItsPassword) {
    TempDir dir, no_server;
    dir.Write(RecordFileName(0), RecordLines(0, 9));
    const std::vector<std::string> secrets = {"S3cret", "ret@Pw", "Pw0rd"};
    const std::vector<std::string> urls = {
        "postgresql://korvel:S3cretPw0rd@[::1/korvel",             // libpq quotes the whole URL
        "postgresql://korvel:S3cret%40Pw0rd@[::1/korvel",          // percent-encoded
        "postgresql://korvel:S3c/ret@Pw0rd@[::1/korvel",           // a '/' and an '@' of its own
        "postgresql://korvel:S3cretPw0rd@/korvel?nosuchoption=1",  // an option libpq does not know
        "postgresql://korvel@/korvel?password=S3cretPw0rd&sslmode=bogus",
        "postgresql://korvel:S3cretPw0rd@/korvel?host=" + no_server.path(),  // no server there
        "postgresql://korvel:S3cretPw0rd@/korvel?port=notanumber",
        "mysql://korvel:S3cretPw0rd@host/korvel",
    };
    for (const std::string& url : urls) {
        SCOPED_TRACE(url);
        ExpectNoSecretInAnyCommand(url, secrets, dir);
    }
}

TEST_F(FleetSite, AServerThatRefusesOrFailsNeverShowsThePassword) {
    if (!server_->running()) GTEST_SKIP() << server_->skip_reason() << server_->error();
    TempDir dir;
    dir.Write(RecordFileName(0), RecordLines(0, 9));
    const std::string empty = server_->CreateDatabase("empty" + std::to_string(++databases_));
    const std::string secret = PostgresServer::kPassword;
    // The wrong password; a database without korvel's tables; one whose tables went missing.
    std::string wrong = empty;
    wrong.replace(wrong.find(secret), secret.size(), "S3cretPw0rd");
    ExpectNoSecretInAnyCommand(wrong, {"S3cretPw0rd"}, dir);
    const std::string broken = server_->CreateDatabase("broken" + std::to_string(++databases_));
    ASSERT_EQ(RunCli({"ingest", "--dir", dir.path(), "--db", broken}).exit_code, 0);
    EXPECT_EQ(PostgresQuery(broken, "DROP TABLE file_contents, devices CASCADE"), std::vector<std::string>{});
    for (const std::string& url : {empty, broken}) {
        for (const char* command : {"fleet", "archive"}) {
            const ProcessResult result = RunCli({command, "--db", url});
            EXPECT_EQ(result.exit_code, 4) << result.err;
            EXPECT_EQ(result.err.find(secret), std::string::npos) << result.err;
            EXPECT_NE(result.err.find(":***@"), std::string::npos) << result.err;
        }
    }
}

TEST_F(FleetSite, AReaderWhoMayNotWriteTheFoldersSqliteFileGetsTheSameAnswers) {
    if (::geteuid() != 0) GTEST_SKIP() << "a read-only bind mount needs a mount namespace, which needs root";
    TempDir dir, db_dir, out;
    dir.Write(RecordFileName(0), RecordLines(0, 49) + RecordLines(60, 99));
    const std::string db = db_dir / "korvel.sqlite";
    ASSERT_EQ(RunCli({"ingest", "--dir", dir.path(), "--db", db}).exit_code, 0);
    const std::vector<std::vector<std::string>> commands = {
        {"fleet", "--db", db, "--json"},
        {"archive", "--db", db, "--json"},
        {"export", "--product", "123", "--db", db},
        {"report", "--product", "123", "--db", db, "--output", out / "report.html"},
    };
    // First as a reader finds the folder right after an ingest, through a read-only mount of it: nothing
    // beside the file can be made. (A reader that may write the folder first would leave there what the
    // next one needs.) Then the same commands where the folder may be written, for the answers.
    std::vector<ProcessResult> read_only;
    for (const auto& command : commands) {
        std::vector<std::string> argv = {"/usr/bin/unshare",
                                         "-m",
                                         "--propagation",
                                         "private",
                                         "/bin/sh",
                                         "-c",
                                         R"(mount --bind "$1" "$1" && mount -o remount,bind,ro "$1" || exit 99
shift; exec "$@")",
                                         "sh",
                                         db_dir.path(),
                                         CliPath()};
        argv.insert(argv.end(), command.begin(), command.end());
        read_only.push_back(RunProcess(argv));
        if (read_only.back().exit_code == 99)
            GTEST_SKIP() << "no read-only bind mount here: " << read_only.back().err;
    }
    const std::string report = out.Read("report.html");
    EXPECT_EQ(db_dir.Names(), std::vector<std::string>{"korvel.sqlite"});
    for (size_t i = 0; i < commands.size(); ++i) {
        SCOPED_TRACE(commands[i].front());
        const ProcessResult writable = RunCli(commands[i]);
        EXPECT_EQ(read_only[i].exit_code, writable.exit_code) << read_only[i].err;
        if (commands[i].front() == "fleet") {
            // Only the clock the estimate is made at may differ.
            const nlohmann::json a = nlohmann::json::parse(read_only[i].out),
                                 b = nlohmann::json::parse(writable.out);
            EXPECT_EQ(a[0]["records"], b[0]["records"]);
            EXPECT_EQ(a[0]["gaps"], b[0]["gaps"]);
        } else if (commands[i].front() != "report") {
            EXPECT_EQ(read_only[i].out, writable.out);
        }
    }
    EXPECT_EQ(out.Read("report.html").size(), report.size());
    EXPECT_EQ(out.Read("report.html").size(), report.size());
}

}  // namespace
}  // namespace korvel::testing
