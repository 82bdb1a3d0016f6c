/*
 * Serves in-memory files over a loopback HTTP server for tests. add stores content under a name,
 * and handle logs each request, gives an installed fault the first chance to reply, then answers
 * 404, 206 for a single-span Range, or 200. The fields files_, seen_ and fault_ are only touched
 * under mutex_. handle copies what it needs before unlocking, so the fault and the reply run
 * without the lock. Each answer is streamed from a shared copy of the body through a content
 * provider.
 */
#include "file_server.h"

#include <memory>

namespace ember::test {

FileServer::FileServer() {
  // The capture group after /client/files/ becomes req.matches[1], the name handle looks up in
  // files_.
  server_.http().Get(R"(/client/files/(.*))", [this](const httplib::Request& req,
                                                     httplib::Response& res) { handle(req, res); });
  server_.start();
}

FileServer::~FileServer() { server_.stop(); }

void FileServer::add(const std::string& path, std::string content) {
  std::lock_guard lock(mutex_);
  files_[path] = std::move(content);
}

void FileServer::set_fault(Fault fault) {
  std::lock_guard lock(mutex_);
  fault_ = std::move(fault);
}

std::vector<SeenRequest> FileServer::seen() const {
  std::lock_guard lock(mutex_);
  return seen_;
}

ApiClient FileServer::client() const { return make_client(url()); }

void FileServer::answer(httplib::Response& res, int status, std::string body) {
  res.status = status;
  // The body sits in a shared_ptr held by the provider lambda, which runs after answer has
  // returned, so the string outlives this call.
  auto shared = std::make_shared<std::string>(std::move(body));
  res.set_chunked_content_provider("application/octet-stream",
                                   [shared](std::size_t offset, httplib::DataSink& sink) {
                                     // Each call writes everything from offset to the end, and the
                                     // next call, with offset at the size, ends the stream. An
                                     // empty body ends on the first call.
                                     if (offset < shared->size())
                                       sink.write(shared->data() + offset, shared->size() - offset);
                                     else
                                       sink.done();
                                     return true;
                                   });
}

void FileServer::answer_and_drop(httplib::Response& res, std::string body, std::size_t count) {
  res.status = 200;
  auto shared = std::make_shared<std::string>(std::move(body));
  // The declared length is the whole body, so stopping at count leaves the reply short. For
  // example, with a 1000-byte body and count 400, bytes 0 to 399 go out and the next call returns
  // false.
  res.set_content_provider(
      shared->size(), "application/octet-stream",
      [shared, count](std::size_t offset, std::size_t, httplib::DataSink& sink) {
        if (offset < count) {
          sink.write(shared->data() + offset, count - offset);
          return true;
        }
        return false;  // the connection closes mid-body
      });
}

void FileServer::handle(const httplib::Request& req, httplib::Response& res) {
  const std::string name = req.matches[1];
  Fault fault;
  int number = 0;
  std::string content;
  bool found = false;
  {
    std::lock_guard lock(mutex_);
    // Every request is logged, including those a fault or the 404 answers. Its number is the log
    // size right after the push, so the first request is 1.
    seen_.push_back({name, req.get_param_value("v"), req.get_header_value("Range")});
    number = static_cast<int>(seen_.size());
    // The fault is copied so it runs outside the lock: std::mutex is not recursive, so a fault
    // calling seen() or add() while the lock is held would block on mutex_.
    fault = fault_;
    if (auto it = files_.find(name); it != files_.end()) {
      content = it->second;
      found = true;
    }
  }
  // An empty Fault converts to false and is skipped. A fault that returns false lets the normal
  // answer follow.
  if (fault && fault(req, res, number)) return;
  if (!found) {
    answer(res, 404, "not here");
    return;
  }
  const std::string range = req.get_header_value("Range");
  // "bytes=first-" or "bytes=first-last", the two forms the launcher sends.
  if (range.rfind("bytes=", 0) == 0 && range.find('-') != std::string::npos) {
    const std::size_t dash = range.find('-');
    // For "bytes=10-19", dash is 8, from is 10 and length is 19 - 10 + 1 = 10. For "bytes=10-",
    // length stays npos and substr runs to the end.
    const std::size_t from = std::stoull(range.substr(6, dash - 6));
    std::size_t length = std::string::npos;
    if (dash + 1 < range.size()) length = std::stoull(range.substr(dash + 1)) - from + 1;
    // A start at or past the content's size gives a 206 with an empty body, not an error.
    answer(res, 206, from <= content.size() ? content.substr(from, length) : std::string());
    return;
  }
  answer(res, 200, std::move(content));
}

}  // namespace ember::test
