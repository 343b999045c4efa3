// UsageService: the local stand-in of the usage-tracking service's
// "POST /rest/gc" (online configuration), "POST /rest/tgc" (trace
// configuration), "POST /rest/abtest", "POST /rest/sur" (log uploads),
// "POST /rest/ur" (the usage tracker's packages) and "POST /rest/er" (the
// usage tracker's exception reports).
//
// Every request's query carries ak, av, c, v, s, d, sv, p, t, u and is ("is"
// not on /rest/ur); the service recomputes s from the decoded query, with
// the app's secret:
//   s = md5hex(md5hex(ak c av p sv d t v is SQ SD) secret)
// where SQ is "dd" for the configurations and "logid" for /rest/abtest (else
// empty) and SD is the MD5 of the form field "cf" (configurations) or, for /rest/sur, each
// multipart part's name followed by the MD5 of its bytes in ascending name
// order. A wrong s, or another app key, is answered 403 {"success":"fail"}.
//
// /rest/gc and /rest/tgc, each with entries of its own (`setEntry` with
// the path): the form's "cf" (JSON {name: {"t": stamp}}) is recorded
// (`confRequests`); the answer is {"success":"success","t":<stamp>,"data":
// {name: {"content": ..., "t": ...}}} with every entry of the path, the
// content replaced by "gc_304" where the request named the entry with its
// current stamp; `setOverallStamp(nullopt)` leaves "t" out. /rest/abtest: {"success":"success","t":<server time>} (no
// "t" after `setAbtestServerTime(nullopt)`). /rest/sur: each part is
// deciphered with the RC4 key, gunzipped and split into lines of 34 fields
// at "||" (`uploads`); a part that does not decode is answered 400.
// /rest/ur: the multipart part "resources" is two zero bytes, the CRC-16/ARC
// of the rest (big-endian) and a batch of packages, each a 22-byte header
// (number, stream length, body length, record count, 12 zero bytes; big-
// endian) and a zlib stream that inflates with the preset dictionary
// (`setPackageDictionary`) to exactly the body length: the session record
// (2-byte length first) and the trace lines (each with its 2-byte length),
// which must use up the body. Read packages are kept (`packageUploads`) and
// answered {"success":"success"}; anything else is answered 400 with a
// message, and nothing is kept.
// /rest/er: signed like /rest/ur (no SQ, no SD); the query's "code" and the
// form field "detail" are kept (`exceptionReports`) and answered
// {"success":"success"}; a report without a code is answered 400.
//
// Failures, delays and stalls are scripted with LocalService::script.
//
// Threads: every call from any thread (one lock). Failure: requests never
// crash the service.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "testing/local_service.h"

namespace localsvc {

class UsageService : public Service {
 public:
  struct Upload {
    // Stream name -> its lines, each split into its 34 fields.
    std::map<std::string, std::vector<std::vector<std::string>>> streams;
  };

  // One package of a /rest/ur batch.
  struct Package {
    std::uint32_t number = 0;
    std::string session;
    std::vector<std::string> traces;
  };
  struct PackageUpload {
    std::string version;            // the query's "v"
    std::optional<std::string> dd;  // the query's "dd", when present
    std::vector<Package> packages;
  };

  UsageService(std::string appKey, std::string secret, std::string rc4Key);

  std::string name() const override { return "usage"; }
  void install(LocalService& host) override;

  static constexpr const char* kConfPath = "/rest/gc";
  static constexpr const char* kTraceConfPath = "/rest/tgc";

  // An entry served by the configuration path; the content is JSON text.
  void setEntry(const std::string& name, const std::string& contentJson, std::int64_t stamp,
                const std::string& path = kConfPath);
  void removeEntry(const std::string& name, const std::string& path = kConfPath);
  void setOverallStamp(std::optional<std::int64_t> stamp);
  void setAbtestServerTime(std::optional<std::int64_t> time);

  // The "cf" texts of the configuration path's requests taken, in order.
  std::vector<std::string> confRequests(const std::string& path = kConfPath) const;
  std::vector<Upload> uploads() const;
  // The 1,024-byte preset dictionary of the tracker's packages.
  void setPackageDictionary(std::string dictionary);
  std::vector<PackageUpload> packageUploads() const;
  // One report taken on /rest/er.
  struct ExceptionReport {
    std::string code;
    std::string detail;
  };
  std::vector<ExceptionReport> exceptionReports() const;
  // Requests refused for their signature.
  int refusedCount() const;

  // The signature the service expects for `text` (the joined fields).
  std::string signatureOf(const std::string& text) const;

 private:
  // True when the request's s is the expected one for SQ and SD.
  bool signedRight(const httplib::Request& req, const std::string& signQuery, const std::string& signData);
  void refuse(httplib::Response& res);
  void handleConf(const std::string& path, const httplib::Request& req, httplib::Response& res);
  void handleAbtest(const httplib::Request& req, httplib::Response& res);
  void handleUpload(const httplib::Request& req, httplib::Response& res);
  void handlePackages(const httplib::Request& req, httplib::Response& res);
  void handleExceptionReport(const httplib::Request& req, httplib::Response& res);

  const std::string appKey_, secret_, rc4Key_;
  mutable std::mutex mu_;
  // Per configuration path: name -> (content JSON, stamp), and the "cf" texts.
  std::map<std::string, std::map<std::string, std::pair<std::string, std::int64_t>>> entries_;
  std::map<std::string, std::vector<std::string>> confRequests_;
  std::optional<std::int64_t> overallStamp_ = 0;
  std::optional<std::int64_t> abtestTime_ = 1'765'000'000'000;
  std::vector<Upload> uploads_;
  std::string packageDictionary_;
  std::vector<PackageUpload> packageUploads_;
  std::vector<ExceptionReport> exceptionReports_;
  int refused_ = 0;
};

// RC4 as published (testing's own, apart from the client's code).
std::string rc4(std::string_view data, std::string_view key);
// The bytes of a gzip stream; nothing when they do not inflate.
std::optional<std::string> gunzip(std::string_view data);
// The bytes of a zlib stream made with a preset dictionary; nothing when the
// stream does not end exactly with the data.
std::optional<std::string> inflateWithDictionary(std::string_view data, std::string_view dictionary);
// The packages of a /rest/ur batch (without its CRC prefix), read as the
// service reads them; an error text for anything else.
std::variant<std::vector<UsageService::Package>, std::string> readPackages(std::string_view batch,
                                                                           std::string_view dictionary);
// CRC-16/ARC (reflected polynomial 0xA001, initial value 0, no final XOR).
std::uint16_t crc16Arc(std::string_view data);

}  // namespace localsvc
