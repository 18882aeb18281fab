// SPDX-License-Identifier: MIT
// The sentences of the failures that ports, record files and the command line's device steps report,
// in one place, as ui/texts.h holds the window's texts: each names the port, file or command, what went
// wrong and what to do.
#pragma once

#include <cstddef>
#include <string>

#include "text/failure.h"

namespace korvel::failure_text {

inline std::string NoBaudRate() { return "no baud rate chosen: choose one"; }
inline std::string PortWithoutName() { return "the chosen port has no name: choose another port"; }
inline std::string PortWithoutNumber() { return "the chosen port has no number: choose a COM port"; }
inline std::string PortAbsent(const std::string& port) {
    return port + " is not there: plug the device in or choose another port";
}
inline std::string PortNotPermitted(const std::string& port, const std::string& group) {
    return "no permission to open " + port + " (group " + group + "): add yourself to group " + group +
           ", then log out and in";
}
inline std::string PortBusy(const std::string& port) {
    return port + " is in use by another program: close it or choose another port";
}
inline std::string PortBusyAccessDenied(const std::string& port) {
    return port + " is in use by another program (access denied): close it or choose another port";
}
inline std::string PortHeldBy(const std::string& port, const std::string& holders) {
    return port + " is in use by process " + holders + ": close that program or choose another port";
}
inline std::string PortNotSerial(const std::string& port) {
    return port + " is not a serial port: choose another port";
}
inline std::string PortRefusedRate(const std::string& port, unsigned baud) {
    return port + " refused " + std::to_string(baud) + " bit/s 8N1: choose another rate";
}
inline std::string PortLost(const std::string& port) {
    return port + " was unplugged or hung up: plug it back in; the port reopens by itself";
}
// The free-space check before a download, need and free in KiB.
inline std::string SpaceNeeded(unsigned long long records, unsigned long long need_kib,
                               unsigned long long free_kib) {
    return "the " + std::to_string(records) + " records need about " + std::to_string(need_kib) + " KiB, " +
           std::to_string(free_kib) + " KiB are free";
}
inline std::string NotEnoughSpaceReason(unsigned long long records, unsigned long long need_kib,
                                        unsigned long long free_kib) {
    return "not enough free space: " + SpaceNeeded(records, need_kib, free_kib);
}
inline std::string SaveFolderRefused(const std::string& folder, const std::string& reason) {
    return "cannot save record files in " + folder + ": " + reason +
           "; make room or let this user write there";
}
inline std::string RecordFileNotWritten(const std::string& path, const std::string& reason) {
    return "cannot write the record file " + path + ": " + reason +
           "; check that the folder exists, is writable and has free space";
}

// The command line's steps with the device. `during` is what was under way ("the download"); `after`
// what a download adds when it ends without a file ("; no record file was written").
// What the command line says before the port's own sentence when the port did not open.
inline std::string PortNotOpened(const std::string& word) { return "cannot open the port (" + word + "): "; }
inline std::string PortLostDuring(const std::string& port, const std::string& during,
                                  const std::string& after) {
    return "port lost: " + port + " was unplugged or hung up during " + during + after;
}
inline std::string Times(int count) { return std::to_string(count) + (count == 1 ? " time" : " times"); }
inline std::string DeviceRefusedRepeated(const std::string& command, const std::string& why, int repeats,
                                         const std::string& after) {
    return "the device refused \"" + command + "\": " + why + ", also when repeated " + Times(repeats) +
           after;
}
inline std::string DeviceStoppedAnswering(const std::string& command, int repeats, const std::string& after) {
    return "the device stopped answering: \"" + command + "\" was repeated " + Times(repeats) +
           " without a reply" + after;
}
inline std::string DeviceMadeNoProgress(const std::string& command, long long seconds,
                                        const std::string& after) {
    return "the device made no progress on \"" + command + "\" for " + std::to_string(seconds) +
           " s: its reply never ended or never came" + after + "; check the device and the rate";
}
inline std::string Interrupted(const std::string& after) { return "interrupted" + after; }
inline std::string NoAnswerAfterAsking(const std::string& problem, int asked) {
    return problem + " (asked " + Times(asked) + "); check the port, the rate and the cable";
}
inline std::string NotEnoughSpace(const std::string& folder, unsigned long long records,
                                  unsigned long long need_kib, unsigned long long free_kib) {
    return "not enough free space in " + folder + ": " + SpaceNeeded(records, need_kib, free_kib) +
           "; free some space or choose another folder with --dir";
}
inline std::string NoRecordsArrived(int reported, const std::string& skipped, const std::string& path) {
    return "the device reported " + std::to_string(reported) + " records but none arrived" +
           (skipped.empty() ? "" : ": " + skipped) + "; the record file " + path +
           " is empty; check the cable and the rate, then download again";
}
inline std::string RecordsMissing(const std::string& message, const std::string& skipped,
                                  const std::string& path) {
    return message + ": " + skipped + "; they are missing from " + path;
}
inline std::string HomeNotText(const std::string& home) {
    return "the home folder " + home +
           " is not named in UTF-8, so the upload folder in it cannot be used; choose a folder with --dir";
}
inline std::string DirNotText(const std::string& folder) {
    return "--dir: the folder " + folder +
           " is not named in UTF-8, which record file paths must be; rename it or choose another folder";
}
inline std::string CannotWriteRecordFiles(const std::string& folder, const std::string& reason,
                                          const std::string& advice) {
    return "cannot write record files to " + folder + ": " + reason + "; " + advice;
}

// The command line's commands over record files and databases; `command` names the command
// ("archive"), the sentences come after "korvel-cli: COMMAND: ".
// Why the folder of record files cannot be read; kind and reason from FolderReadProblem.
// `naming` says how the command is given a folder ("with --dir", or verify's "as DIR").
inline std::string FolderNotRead(const std::string& folder, bool given, FailureKind kind,
                                 const std::string& reason, const std::string& naming = "with --dir") {
    const std::string which = folder + (given ? "" : " (the upload folder)");
    if (kind == FailureKind::PermissionDenied)
        return "cannot read the folder " + which +
               ": permission denied; run it as a user who may read the folder (the records the timer "
               "collects in /var/lib/korvel: a member of group korvel) or name another one " +
               naming;
    if (kind == FailureKind::Absent || reason == "not a folder")
        return which + " is not a folder; name the folder of record files " + naming;
    return "cannot read the folder " + which + ": " + reason + "; name the folder of record files " + naming;
}
// The database of --db that the command may not open; `use` is "read" or "write".
inline std::string DatabaseNotPermitted(const std::string& database, const char* use) {
    return std::string("cannot ") + use + " the database " + database +
           ": permission denied; run it as a user who may (the timer's /var/lib/korvel/korvel.sqlite: a "
           "member of group korvel reads it) or name another database with --db";
}
// The record store's databases. `database` is the file, or the server without its password.
// What a load into the database was doing, for DatabaseFailed: one file, or a batch from first to last.
inline std::string LoadingFiles(const std::string& first, const std::string& last, size_t count) {
    if (count == 1) return "cannot load " + first + " into the database";
    return "cannot load " + std::to_string(count) + " files (" + first + " to " + last +
           ") into the database";
}
inline std::string DatabaseFailed(const std::string& what, const std::string& database,
                                  const std::string& message, const std::string& advice) {
    return what + " " + database + ": " + message + "; " + advice;
}
inline std::string DatabaseUrlUnparsed(const std::string& url, const std::string& why) {
    return "the database URL " + url + " does not parse: " + why +
           "; write it as postgresql://USER[:PASSWORD]@HOST[:PORT]/DATABASE";
}
inline std::string DatabaseUrlUnknown(const std::string& url, const std::string& scheme) {
    return "the database URL " + url + " names no database korvel-cli knows (\"" + scheme +
           "\"); give postgresql://USER@HOST/DATABASE or the path of a SQLite file";
}
inline std::string DatabaseUrlWithoutFile(const std::string& url) {
    return "the database URL " + url + " names no file; give sqlite:PATH or the path of a SQLite file";
}
inline std::string NoDatabaseFile(const std::string& path) {
    return "there is no database " + path + ": load record files into it with korvel-cli ingest --db first";
}
inline std::string NoDatabaseInThisBuild() {
    return "this Windows build of korvel-cli has no database; run korvel-cli ingest (or archive, export "
           "or report with --db) on a Linux machine that reaches the database, for example a server that "
           "reads this PC's upload folder through a share; here they read the folder with --dir";
}
inline std::string StoredWithoutBytes(const std::string& file) {
    return file +
           ": loaded by an older korvel-cli that kept no copy of its lines; run korvel-cli ingest on its "
           "folder again";
}
// A database's schema version against the one this korvel-cli writes (`current`).
inline std::string SchemaNone(const std::string& database) {
    return "the database " + database +
           " holds no korvel records yet; load record files into it with korvel-cli ingest first";
}
inline std::string SchemaNewer(const std::string& database, int version, int current) {
    return "the database " + database + " has schema version " + std::to_string(version) +
           ", newer than this korvel-cli knows (" + std::to_string(current) + "); use a newer korvel-cli";
}
inline std::string SchemaOlder(const std::string& database, int version, int current) {
    return "the database " + database + " has schema version " + std::to_string(version) +
           ", older than this korvel-cli reads (" + std::to_string(current) +
           "); run korvel-cli ingest with the same --db to upgrade it, then read it again";
}
// PostgreSQL's client library (a file name as the system looks it up) that could not be loaded.
inline std::string PostgresLibraryMissing(const std::string& library, const std::string& reason) {
    return "cannot load PostgreSQL's client library " + library + " (" + reason +
           "); install it (on Debian: apt install libpq5) or name a SQLite file with --db";
}
inline std::string NoRecordFilesInDatabase(const std::string& database) {
    return "no record files in the database " + database +
           "; load them with korvel-cli ingest --db, or name the folder of record files with --dir";
}
inline std::string NoRecordFilesIn(const std::string& folder) {
    return "no record files in " + folder +
           " or its subfolders (record files are named like 220730-102005-123-7b.txt); name the folder of "
           "record files with --dir";
}
inline std::string NoRecordsOfProduct(const std::string& product, const std::string& where,
                                      const std::string& products) {
    return "no records of product " + product + " in " + where + "; the products there: " + products;
}
inline std::string RecordsNotComplete(const std::string& product, const std::string& what) {
    return "note: the records of product " + product + " are not complete: " + what +
           " (korvel-cli archive lists them)";
}
inline std::string Unreadable(const std::string& problem) { return "unreadable: " + problem; }
inline std::string StandardOutputFailed() { return "cannot write to the standard output"; }
inline std::string OutputNotWritten(const std::string& sentence) {
    return sentence + "; choose a writable file with --output";
}
inline std::string PageNotOpened(const std::string& why, const std::string& page) {
    return "the page was written, but " + why + "; open " + page + " in a browser yourself";
}
inline std::string DamagedLinesNotLoaded(const std::string& counted) {
    return counted + " not loaded (korvel-cli archive names them)";
}
inline std::string SomeFilesUnreadable() { return "some files could not be read"; }

}  // namespace korvel::failure_text
