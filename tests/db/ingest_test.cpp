// SPDX-License-Identifier: MIT
// korvel-cli ingest and fleet against the real servers: a PostgreSQL 15 started here on a Unix socket
// (the tests that need it skip, saying why, where it is not installed), four ingests at once, an ingest
// killed in the middle of a file, a full disk under the SQLite file, and the failures that must end in
// exit 4 with nothing loaded. What a run adds and skips, case by case:
// tests/store/record_store_posix_test.cpp.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <thread>

#include "cli_process.h"
#include "store/record_store.h"
#include "support/databases.h"
#include "support/files.h"
#include "support/record_lines.h"
#include "support/sim_process.h"

namespace korvel::testing {
namespace {

std::set<std::string> Lines(const std::vector<std::string>& files) {
    std::set<std::string> lines;
    for (const std::string& bytes : files) {
        std::istringstream in(bytes);
        for (std::string line; std::getline(in, line);) lines.insert(line);
    }
    return lines;
}

// Every file row holds exactly the records it says it added: no file is half in.
void ExpectWholeFiles(const std::string& url) {
    EXPECT_EQ(PostgresQuery(url,
                            "SELECT f.path FROM files f WHERE f.added <> "
                            "(SELECT count(*) FROM records r WHERE r.file = f.id)"),
              std::vector<std::string>{});
}

// The devices' summaries that fleet reads agree with the records and with the gaps view over them.
void ExpectSummariesOfTheRecords(const std::string& url) {
    EXPECT_EQ(
        PostgresQuery(url, "SELECT product, records, first_taken, last_taken FROM devices ORDER BY 1"),
        PostgresQuery(url,
                      "SELECT product, count(*), min(taken), max(taken) FROM records GROUP BY 1 ORDER BY 1"));
    const ProcessResult fleet = RunCli({"fleet", "--db", url, "--json"});
    ASSERT_NE(fleet.exit_code, 4) << fleet.err;
    std::vector<std::string> gaps;
    for (const auto& row : nlohmann::json::parse(fleet.out))
        if (row["gaps"] != 0)
            gaps.push_back(row["product"].dump() + "|" + row["gaps"].dump() + "|" + row["missing"].dump());
    EXPECT_EQ(gaps,
              PostgresQuery(url, "SELECT product, count(*), sum(missing) FROM gaps GROUP BY 1 ORDER BY 1"));
}

class PostgresIngest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { server_ = new PostgresServer; }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    void SetUp() override {
        if (!server_->skip_reason().empty()) GTEST_SKIP() << server_->skip_reason();
        ASSERT_TRUE(server_->running()) << server_->error();
        static int databases = 0;
        url_ = server_->CreateDatabase("test" + std::to_string(++databases));
    }

    static PostgresServer* server_;
    std::string url_;
};
PostgresServer* PostgresIngest::server_ = nullptr;

TEST_F(PostgresIngest,
       SameFilesTwiceAddNothingMonthsGetPartitionsTheGapsViewSeesGapsAndOldSchemasAreUpgraded) {
    TempDir dir;
    // 2024-01-31 into 2024-02-02, with ten records missing after record 999.
    dir.Write(RecordFileName(0), RecordLines(0, 999) + RecordLines(1010, 1999));
    ProcessResult first = RunCli({"ingest", "--dir", dir.path(), "--db", url_});
    ASSERT_EQ(first.exit_code, 0) << first.err;
    EXPECT_NE(first.out.find("records: 1990 read, 1990 new"), std::string::npos) << first.out;
    EXPECT_EQ(first.out.find(PostgresServer::kPassword), std::string::npos) << "the password is shown";
    ProcessResult second = RunCli({"ingest", "--dir", dir.path(), "--db", url_});
    ASSERT_EQ(second.exit_code, 0) << second.err;
    EXPECT_NE(second.out.find("files: 1 (0 loaded, 1 loaded before)"), std::string::npos) << second.out;
    EXPECT_EQ(PostgresNumber(url_, "SELECT count(*) FROM records"), 1990);
    EXPECT_EQ(PostgresQuery(url_,
                            "SELECT c.relname, (SELECT count(*) FROM records r WHERE r.tableoid = c.oid) > 0 "
                            "FROM pg_inherits i JOIN pg_class c ON c.oid = i.inhrelid "
                            "WHERE i.inhparent = 'records'::regclass ORDER BY 1"),
              (std::vector<std::string>{"records_2024_01|t", "records_2024_02|t"}));
    const std::string before = RecordLine(999), after = RecordLine(1010);
    const std::vector<std::string> gap = {"123|" + before.substr(0, 25) + "|" + after.substr(0, 25) + "|10"};
    EXPECT_EQ(PostgresQuery(url_, "SELECT product, gap_start, gap_end, missing FROM gaps"), gap);

    // Back to the first schema, as an older korvel-cli left it: the next run upgrades it in place.
    EXPECT_EQ(PostgresQuery(url_,
                            "DROP TABLE file_contents, devices, device_steps; DROP VIEW gaps; "
                            "DROP INDEX files_by_product; ALTER TABLE files DROP COLUMN raw_name, "
                            "DROP COLUMN raw_path; DROP TABLE ledger, ledger_findings; "
                            "UPDATE korvel_schema SET version = 1"),
              std::vector<std::string>{});
    EXPECT_EQ(RunCli({"ingest", "--dir", dir.path(), "--db", url_}).exit_code, 0);
    EXPECT_EQ(PostgresNumber(url_, "SELECT version FROM korvel_schema"), kRecordSchemaVersion);
    EXPECT_EQ(PostgresQuery(url_, "SELECT product, gap_start, gap_end, missing FROM gaps"), gap);
    ExpectSummariesOfTheRecords(url_);
}

TEST_F(PostgresIngest, FourIngestsAtOnceLoseAndDoubleNothing) {
    // Four computers: each has the same five shared files and one of its own, all overlapping.
    std::vector<std::unique_ptr<TempDir>> folders;
    std::vector<std::string> all;
    for (int pc = 0; pc < 4; ++pc) {
        folders.push_back(std::make_unique<TempDir>());
        for (int j = 0; j < 5; ++j) {
            all.push_back(RecordLines(j * 300, j * 300 + 400));
            folders.back()->Write(RecordFileName(j), all.back());
        }
        all.push_back(RecordLines(pc * 500, pc * 500 + 999));
        folders.back()->Write(RecordFileName(10 + pc), all.back());
    }
    std::vector<std::unique_ptr<ChildProcess>> runs;
    for (const auto& folder : folders)
        runs.push_back(std::make_unique<ChildProcess>(
            std::vector<std::string>{CliPath(), "ingest", "--dir", folder->path(), "--db", url_}));
    for (auto& run : runs) {
        const ProcessResult result = run->Wait();
        EXPECT_EQ(result.exit_code, 0) << result.err;
    }
    const long long distinct = static_cast<long long>(Lines(all).size());
    EXPECT_EQ(PostgresNumber(url_, "SELECT count(*) FROM records"), distinct);
    EXPECT_EQ(PostgresNumber(url_, "SELECT sum(added) FROM files"), distinct);
    EXPECT_EQ(PostgresNumber(url_, "SELECT count(*) FROM files"), 9);
    ExpectWholeFiles(url_);
    ExpectSummariesOfTheRecords(url_);
}

TEST_F(PostgresIngest, FleetsSummariesFollowLoadsThatFillGapsRepeatRecordsOrComeOutOfOrder) {
    // Each step one ingest of the files so far: later files land before, among and after the records.
    const std::vector<std::pair<std::string, std::string>> steps = {
        {RecordFileName(0), RecordLines(300, 399) + RecordLines(0, 99)},          // a set-back
        {RecordFileName(1), RecordLines(150, 199)},                               // among them
        {RecordFileName(2), RecordLines(100, 139) + RecordLines(398, 420)},       // fills part of a gap
        {RecordFileName(3), RecordLine(420, "0123", 7) + RecordLines(500, 510)},  // a second record of 420
        {RecordFileName(4), RecordLines(140, 149) + RecordLines(200, 299)},       // no gap left below 420
        {RecordFileName(5, 456), RecordLines(0, 5, "0456") + RecordLines(9, 12, "0456")},
    };
    TempDir dir;
    for (const auto& [name, lines] : steps) {
        SCOPED_TRACE(name);
        dir.Write(name, lines);
        const ProcessResult ingest = RunCli({"ingest", "--dir", dir.path(), "--db", url_});
        ASSERT_EQ(ingest.exit_code, 0) << ingest.err;
        ExpectSummariesOfTheRecords(url_);
    }
    // The same files in one run: one transaction, where later files land among the earlier ones' records.
    const std::string at_once = server_->CreateDatabase("at_once");
    const ProcessResult ingest = RunCli({"ingest", "--dir", dir.path(), "--db", at_once});
    ASSERT_EQ(ingest.exit_code, 0) << ingest.err;
    ExpectSummariesOfTheRecords(at_once);
    for (const std::string& url : {url_, at_once})
        EXPECT_EQ(
            PostgresQuery(url, "SELECT product, count(*), sum(missing) FROM gaps GROUP BY 1 ORDER BY 1"),
            (std::vector<std::string>{"123|1|79", "456|1|3"}));
    EXPECT_EQ(PostgresNumber(at_once, "SELECT count(*) FROM records"),
              PostgresNumber(url_, "SELECT count(*) FROM records"));
    ExpectWholeFiles(at_once);
}

TEST_F(PostgresIngest, AFileTheServerRefusesStopsTheRunAfterTheFilesBeforeItNamingIt) {
    TempDir dir, empty;
    for (int k = 0; k < 3; ++k) dir.Write(RecordFileName(k), RecordLines(k * 100, k * 100 + 99));
    ASSERT_EQ(RunCli({"ingest", "--dir", empty.path(), "--db", url_}).exit_code, 0);  // the tables
    EXPECT_EQ(PostgresQuery(url_,
                            "CREATE FUNCTION refuse() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
                            "RAISE EXCEPTION 'refused here'; END $$; "
                            "CREATE TRIGGER refuse BEFORE INSERT ON files FOR EACH ROW WHEN (NEW.path = '" +
                                RecordFileName(1) + "') EXECUTE FUNCTION refuse()"),
              std::vector<std::string>{});
    const ProcessResult run = RunCli({"ingest", "--dir", dir.path(), "--db", url_});
    EXPECT_EQ(run.exit_code, 4);
    EXPECT_NE(run.err.find("cannot load " + RecordFileName(1) + " into the database"), std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("refused here"), std::string::npos) << run.err;
    EXPECT_EQ(PostgresQuery(url_, "SELECT path FROM files"), std::vector<std::string>{RecordFileName(0)});
    EXPECT_EQ(PostgresNumber(url_, "SELECT count(*) FROM records"), 100);
    ExpectWholeFiles(url_);
}

TEST_F(PostgresIngest, AnIngestKilledInTheMiddleOfAFileLeavesItOutAndTheNextRunCompletesIt) {
    TempDir dir;
    dir.Write(RecordFileName(0), RecordLines(0, 999));
    dir.Write(RecordFileName(1), RecordLines(1000, 200999));
    dir.Write(RecordFileName(2), RecordLines(201000, 201999));
    ChildProcess run({CliPath(), "ingest", "--dir", dir.path(), "--db", url_});
    // Killed once the first file is in and the second one's transaction is open.
    const std::string in_second =
        "SELECT (SELECT count(*) FROM files) = 1 AND (SELECT count(*) FROM pg_stat_activity WHERE datname = "
        "current_database() AND pid <> pg_backend_pid() AND xact_start IS NOT NULL) > 0";
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool open = false;
    while (!open && std::chrono::steady_clock::now() < limit) {
        open = PostgresQuery(url_, in_second) == std::vector<std::string>{"t"};
        if (!open) std::this_thread::yield();
    }
    ASSERT_TRUE(open) << "the second file's transaction was never seen open";
    ::kill(run.Pid(), SIGKILL);
    EXPECT_EQ(run.Wait().signal, SIGKILL);
    ExpectWholeFiles(url_);
    EXPECT_EQ(PostgresQuery(url_, "SELECT path FROM files"), std::vector<std::string>{RecordFileName(0)});

    const ProcessResult rerun = RunCli({"ingest", "--dir", dir.path(), "--db", url_});
    EXPECT_EQ(rerun.exit_code, 0) << rerun.err;
    EXPECT_NE(rerun.out.find("files: 3 (2 loaded, 1 loaded before)"), std::string::npos) << rerun.out;
    EXPECT_EQ(PostgresNumber(url_, "SELECT count(*) FROM records"), 202000);
    ExpectWholeFiles(url_);
}

TEST_F(PostgresIngest, ADatabaseThatCannotBeReachedEndsInExit4WithItsReasonAndNothingLoaded) {
    TempDir dir, no_server;
    dir.Write(RecordFileName(0), RecordLines(0, 9));
    struct Case {
        std::string url;
        std::vector<std::string> words;
    };
    const std::vector<Case> cases = {
        {url_.substr(0, url_.find(PostgresServer::kPassword)) + "wrong" +
             url_.substr(url_.find(PostgresServer::kPassword) +
                         std::string(PostgresServer::kPassword).size()),
         {"cannot connect to the database postgresql://korvel:***@", "password authentication failed",
          "check the user name and the password"}},
        {"postgresql://korvel@/korvel?host=" + no_server.path(),
         {"cannot connect to the database", "No such file or directory", "that the server runs"}},
        {"postgresql://korvel@/korvel?nosuchoption=1",
         {"does not parse", "nosuchoption", "write it as postgresql://USER[:PASSWORD]@HOST[:PORT]/DATABASE"}},
        {"postgresql://[::1/korvel", {"does not parse", "IPv6"}},
        {"mysql://host/korvel", {"names no database korvel-cli knows (\"mysql\")"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const ProcessResult result = RunCli({"ingest", "--dir", dir.path(), "--db", c.url});
        EXPECT_EQ(result.exit_code, 4);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err.rfind("korvel-cli: ingest: ", 0), 0u) << result.err;
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        for (const std::string& word : c.words)
            EXPECT_NE(result.err.find(word), std::string::npos) << result.err;
    }
    EXPECT_EQ(PostgresQuery(url_, "SELECT to_regclass('files') IS NULL"), std::vector<std::string>{"t"});
}

TEST(SqliteIngest, AFullDiskStopsWithExit4KeepsWholeFilesAndTheNextRunCompletes) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "a small tmpfs of our own needs a mount namespace, which needs root";
    TempDir dir, full, freed;
    std::vector<std::string> files;
    for (int k = 0; k < 12; ++k) {
        files.push_back(RecordLines(k * 2000, k * 2000 + 1999));
        dir.Write(RecordFileName(k), files.back());
    }
    // A private mount namespace: the tmpfs under the database is nobody else's and goes with the shell.
    const std::string script = R"(
set -u
mount -t tmpfs -o size=384k tmpfs "$1" || exit 99
"$2" ingest --dir "$3" --db "$1/korvel.sqlite" >"$4/out" 2>"$4/err"; echo $? >"$4/code"
cp "$1"/korvel.sqlite* "$4"/
mount -o remount,size=16m "$1" || exit 99
"$2" ingest --dir "$3" --db "$1/korvel.sqlite" >"$5/out" 2>"$5/err"; echo $? >"$5/code"
cp "$1"/korvel.sqlite* "$5"/)";
    TempDir mountpoint;
    const ProcessResult shell =
        RunProcess({"/usr/bin/unshare", "-m", "--propagation", "private", "/bin/sh", "-c", script, "sh",
                    mountpoint.path(), CliPath(), dir.path(), full.path(), freed.path()});
    if (shell.exit_code == 99 || UnshareRefused(shell))
        GTEST_SKIP() << "this machine gives no mount namespace or tmpfs: " << shell.err;
    ASSERT_EQ(shell.exit_code, 0) << shell.err;
    EXPECT_EQ(full.Read("code"), "4\n") << full.Read("out");
    EXPECT_NE(full.Read("err").find("database or disk is full; free space on its disk and run ingest again"),
              std::string::npos)
        << full.Read("err");
    const std::string stopped = full / "korvel.sqlite";
    const long long kept = SqliteNumber(stopped, "SELECT count(*) FROM files");
    EXPECT_GT(kept, 0);
    EXPECT_LT(kept, 12);
    EXPECT_EQ(SqliteNumber(stopped, "SELECT count(*) FROM records"), kept * 2000);
    EXPECT_EQ(SqliteQuery(stopped,
                          "SELECT path FROM files f WHERE added <> (SELECT count(*) FROM records r WHERE "
                          "r.file = f.id)"),
              std::vector<std::string>{});

    EXPECT_EQ(freed.Read("code"), "0\n") << freed.Read("err");
    EXPECT_EQ(SqliteNumber(freed / "korvel.sqlite", "SELECT count(*) FROM records"),
              static_cast<long long>(Lines(files).size()));
}

TEST(SqliteIngest, AFileThatCannotHoldTheDatabaseEndsInExit4WithItsReason) {
    TempDir dir, db_dir;
    dir.Write(RecordFileName(0), RecordLines(0, 9));
    db_dir.Write("text.sqlite", std::string(4096, 'x'));
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"sqlite:" + db_dir.path() + "/no/such/folder/korvel.sqlite",
         "unable to open database file; check that the file and its folder exist and are writable"},
        {db_dir / "text.sqlite", "file is not a database; it is no korvel database or it is damaged"},
        {"sqlite:", "names no file"},
    };
    for (const auto& [url, words] : cases) {
        SCOPED_TRACE(url);
        const ProcessResult result = RunCli({"ingest", "--dir", dir.path(), "--db", url});
        EXPECT_EQ(result.exit_code, 4);
        EXPECT_EQ(result.out, "");
        EXPECT_NE(result.err.find(words), std::string::npos) << result.err;
    }
    EXPECT_EQ(db_dir.Read("text.sqlite"), std::string(4096, 'x'));
}

TEST(SqliteIngest, FleetShowsEachRecorderItsLastLoadAndWhatIsDue) {
    TempDir dir, db_dir;
    const std::string db = db_dir / "korvel.sqlite";
    std::string damaged = RecordLines(100, 109, "0456");
    damaged[damaged.find('\n') + 3] ^= 1;
    dir.Write(RecordFileName(0), RecordLines(0, 49) + RecordLines(60, 99));  // one gap of ten
    dir.Write(RecordFileName(1, 456), damaged);
    const ProcessResult ingest = RunCli({"ingest", "--dir", dir.path(), "--db", db});
    EXPECT_EQ(ingest.exit_code, 5);
    EXPECT_NE(ingest.err.find("1 damaged line was not loaded"), std::string::npos) << ingest.err;

    const ProcessResult fleet = RunCli({"fleet", "--db", db, "--json"});
    EXPECT_EQ(fleet.exit_code, 5) << fleet.err;
    const nlohmann::json rows = nlohmann::json::parse(fleet.out);
    ASSERT_EQ(rows.size(), 2u);
    char host[HOST_NAME_MAX + 1] = {};
    ::gethostname(host, sizeof host - 1);
    // 2024-01-31 00:00:00 UTC + 99 × 121 s, and the ring of 32,767 long overwritten since.
    EXPECT_EQ(rows[0]["product"], 123);
    EXPECT_EQ(rows[0]["records"], 90);
    EXPECT_EQ(rows[0]["newest"], "2024-01-31T03:19:39Z");
    EXPECT_EQ(rows[0]["last_ingest_host"], host);
    EXPECT_EQ(rows[0]["gaps"], 1);
    EXPECT_EQ(rows[0]["missing"], 10);
    EXPECT_EQ(rows[0]["pending"], 32767);
    EXPECT_EQ(rows[0]["due"], true);
    EXPECT_EQ(rows[0]["complete"], false);
    EXPECT_EQ(rows[1]["product"], 456);
    EXPECT_EQ(rows[1]["records"], 9);
    EXPECT_EQ(rows[1]["damaged_lines"], 1);
    EXPECT_EQ(rows[1]["gaps"], 1);  // where the damaged record is missing
    EXPECT_EQ(rows[1]["missing"], 1);
}

// A record's time as fleet writes it: 2024-01-31 00:00:00 UTC + seq × 121 s.
std::string UtcOfRecord(int64_t seq) {
    const std::time_t utc = static_cast<std::time_t>(1706659200 + seq * 121);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&utc));
    return text;
}

TEST(SqliteIngest, FleetsSummariesFollowLoadsThatFillGapsSetTheClockBackOrRepeatATime) {
    struct Step {
        std::string name, lines;
        int64_t records, newest, gaps, missing;  // of product 123 after the load
    };
    const std::vector<Step> steps = {
        {RecordFileName(0), RecordLines(300, 399) + RecordLines(0, 99), 200, 399, 1, 200},  // set back
        {RecordFileName(1), RecordLines(150, 199), 250, 399, 2, 150},                       // among them
        {RecordFileName(2), RecordLines(100, 139) + RecordLines(398, 420), 311, 420, 2, 110},
        {RecordFileName(3), RecordLine(420, "0123", 7) + RecordLines(500, 510), 323, 510, 3, 189},
        {RecordFileName(4), RecordLines(140, 149) + RecordLines(200, 299), 433, 510, 1, 79},
        {RecordFileName(5, 456), RecordLines(0, 5, "0456") + RecordLines(9, 12, "0456"), 433, 510, 1, 79},
    };
    TempDir dir, db_dir;
    const std::string db = db_dir / "korvel.sqlite";
    auto expect_fleet = [&](const Step& step) {
        const ProcessResult fleet = RunCli({"fleet", "--db", db, "--json"});
        ASSERT_EQ(fleet.exit_code, 5) << fleet.err;
        const nlohmann::json rows = nlohmann::json::parse(fleet.out);
        ASSERT_GE(rows.size(), 1u);
        EXPECT_EQ(rows[0]["product"], 123);
        EXPECT_EQ(rows[0]["records"], step.records);
        EXPECT_EQ(rows[0]["first"], UtcOfRecord(0));
        EXPECT_EQ(rows[0]["newest"], UtcOfRecord(step.newest));
        EXPECT_EQ(rows[0]["gaps"], step.gaps);
        EXPECT_EQ(rows[0]["missing"], step.missing);
        EXPECT_EQ(rows[0]["complete"], false);
        if (step.name != steps.back().name) return;
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_EQ(rows[1]["product"], 456);
        EXPECT_EQ(rows[1]["records"], 10);
        EXPECT_EQ(rows[1]["newest"], UtcOfRecord(12));
        EXPECT_EQ(rows[1]["gaps"], 1);
        EXPECT_EQ(rows[1]["missing"], 3);
        EXPECT_EQ(rows[1]["last_ingest_host"], "pc-2");
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        dir.Write(step.name, step.lines);
        ASSERT_EQ(RunCli({"ingest", "--dir", dir.path(), "--db", db}).exit_code, 0);
        // A second computer loaded product 456's file.
        if (step.name == steps.back().name) {
            ASSERT_EQ(SqliteExec(db, "UPDATE files SET host = 'pc-2' WHERE product = 456"), "");
        }
        expect_fleet(step);
    }
    EXPECT_EQ(SqliteNumber(db, "SELECT version FROM korvel_schema"), kSqliteSchemaVersion);
    // Back to the schema before the summaries: the next ingest, with nothing new to load, counts them
    // from the records.
    ASSERT_EQ(
        SqliteExec(db,
                   "DROP TABLE devices; DROP TABLE device_steps; ALTER TABLE files DROP COLUMN raw_name; "
                   "ALTER TABLE files DROP COLUMN raw_path; DROP TABLE ledger; DROP TABLE ledger_findings; "
                   "UPDATE korvel_schema SET version = 3"),
        "");
    ASSERT_EQ(RunCli({"ingest", "--dir", dir.path(), "--db", db}).exit_code, 0);
    expect_fleet(steps.back());
}

size_t Count(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = 0; (at = text.find(part, at)) != std::string::npos; at += part.size()) ++count;
    return count;
}

TEST(SqliteIngest, FleetsPageHasARowPerRecorderMarksWhatNeedsAttentionInWordsAndShowsNamesAsText) {
    TempDir dir, db_dir, bin;
    // Recorder 789 downloaded twenty minutes ago at +08:00: nothing due, nothing missing.
    const std::time_t local = std::time(nullptr) + 8 * 3600 - 1200;
    char start[32];
    std::strftime(start, sizeof start, "%Y-%m-%d %H:%M:%S", std::gmtime(&local));
    dir.Write(RecordFileName(0, 789), ClockLines(
                                          start, "+08:00", 10, [](int i) { return i; }, "0789"));
    std::filesystem::create_directory(db_dir / "a<b&c\"d");
    const std::string recent = db_dir / "a<b&c\"d/recent.sqlite", both = db_dir / "a<b&c\"d/both.sqlite";
    ASSERT_EQ(RunCli({"ingest", "--dir", dir.path(), "--db", recent}).exit_code, 0);
    dir.Write(RecordFileName(1), RecordLines(0, 49) + RecordLines(60, 99));  // long overwritten, a gap
    ASSERT_EQ(RunCli({"ingest", "--dir", dir.path(), "--db", both}).exit_code, 0);
    ASSERT_EQ(SqliteExec(both, "UPDATE files SET host = 'pc<script>&\"1' WHERE product = 123"), "");

    const ProcessResult page = RunCli({"fleet", "--db", both, "--html"});
    EXPECT_EQ(page.exit_code, 5) << page.err;
    EXPECT_EQ(page.out.rfind("<!DOCTYPE html>", 0), 0u);
    EXPECT_NE(page.out.find("pc&lt;script&gt;&amp;&quot;1"), std::string::npos);
    EXPECT_NE(page.out.find("a&lt;b&amp;c&quot;d/both.sqlite"), std::string::npos);
    EXPECT_EQ(page.out.find("pc<"), std::string::npos);
    EXPECT_EQ(page.out.find("a<b"), std::string::npos);
    EXPECT_EQ(page.out.find("src=\"http"), std::string::npos);
    EXPECT_EQ(Count(page.out, "<tr class=\"attention\"><td data-sort=\"123\">123</td>"), 1u);
    EXPECT_EQ(Count(page.out, "<tr><td data-sort=\"789\">789</td>"), 1u);
    EXPECT_EQ(Count(page.out, "<tr"), 3u);  // the head and a row each
    EXPECT_NE(page.out.find(">需处理：正在被覆盖、不完整</td>"), std::string::npos);
    EXPECT_NE(page.out.find(">正常</td>"), std::string::npos);

    // Nothing due: exit 0; --open writes into a folder of its own and hands the page to the browser.
    bin.Write("xdg-open", "#!/bin/sh\necho \"$1\" > \"$(dirname \"$0\")/opened\"\n");
    ::chmod((bin / "xdg-open").c_str(), 0755);
    const ProcessResult opened =
        RunProcess({"/usr/bin/env", "PATH=" + bin.path() + ":/usr/bin:/bin", "TMPDIR=" + db_dir.path(),
                    CliPath(), "fleet", "--db", recent, "--open"});
    EXPECT_EQ(opened.exit_code, 0) << opened.err;
    const std::string shown = bin.Read("opened");
    EXPECT_EQ(opened.out, shown);
    EXPECT_EQ(shown.rfind(db_dir / "korvel-fleet-", 0), 0u) << shown;
    const std::string written = ReadFile(shown.substr(0, shown.size() - 1));
    EXPECT_NE(written.find("<title>记录仪总览</title>"), std::string::npos);
    EXPECT_EQ(Count(written, "attention\">"), 0u);
}

TEST(SqliteIngest, DownloadWithIngestLoadsWhatItDownloadedAndTheStopRecordOnce) {
    SimProcess sim;
    ASSERT_TRUE(sim.Start({"--records", "300"})) << sim.error();
    TempDir dir, db_dir;
    const std::string db = db_dir / "korvel.sqlite";
    for (const char* expected : {"records: 300 read, 300 new", "records: 1 read, 0 new"}) {
        const ProcessResult result =
            RunCli({"download", "--port", sim.pty_path(), "--dir", dir.path(), "--ingest", db});
        EXPECT_EQ(result.exit_code, 0) << result.err;
        EXPECT_NE(result.out.find(expected), std::string::npos) << result.out;
    }
    EXPECT_EQ(SqliteNumber(db, "SELECT count(*) FROM records"), 300);
    EXPECT_EQ(SqliteNumber(db, "SELECT count(*) FROM files"), 2);
}

}  // namespace
}  // namespace korvel::testing
