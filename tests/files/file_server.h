#pragma once
// A loopback server for the files under "/client/files", which honours a Range of one
// span ("first-" or "first-last") by itself (chunked answers, so the HTTP library adds
// nothing) and lets a test take over any request to misbehave: drop the connection,
// ignore Range, send too much.

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "loopback_server.h"
#include "net/api_client.h"

namespace ember::test {

struct SeenRequest {
  std::string path;   // decoded, after "/client/files/"
  std::string v;      // the query value
  std::string range;  // the Range header as sent, empty when absent
};

class FileServer {
 public:
  // Returns true when it answered the request itself. `number` counts from 1.
  using Fault = std::function<bool(const httplib::Request&, httplib::Response&, int number)>;

  FileServer();
  ~FileServer();

  void add(const std::string& path, std::string content);
  void set_fault(Fault fault);
  std::vector<SeenRequest> seen() const;
  std::string url() const { return server_.url(); }
  ApiClient client() const;

  // Answers with exactly `body` and `status`, without looking at Range.
  static void answer(httplib::Response& res, int status, std::string body);
  // Sends the first `count` bytes of `body` and then drops the connection.
  static void answer_and_drop(httplib::Response& res, std::string body, std::size_t count);

 private:
  void handle(const httplib::Request& req, httplib::Response& res);

  LoopbackServer server_;
  mutable std::mutex mutex_;
  std::map<std::string, std::string> files_;
  std::vector<SeenRequest> seen_;
  Fault fault_;
};

}  // namespace ember::test
