// demo-center: the interface centre of the demo and the tests. HTTPS on a loopback port; every action
// and download served from a data folder; switches to delay, fail, cut or garble replies; a request log.
#include <fcntl.h>
#include <httplib.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <thread>
#include <vector>

#include "Replies.h"
#include "RequestLog.h"
#include "Switches.h"

namespace {

const char kUsage[] =
    "usage: demo-center [options]\n"
    "  --port N            port on 127.0.0.1 (0, the default, takes any free port)\n"
    "  --port-file FILE    write the chosen port to FILE\n"
    "  --data DIR          data folder (default " DEMO_CENTER_DATA ")\n"
    "  --files DIR         a folder searched for downloads before DIR/files (repeatable)\n"
    "  --cert FILE --key FILE   server certificate and key (default DIR/pki/server.pem, server-key.pem)\n"
    "  --log FILE          append one line per request\n"
    "  --switches FILE     switches read again on every request, one \"kind argument\" a line\n"
    "  --delay NAME=MS --fail NAME=STATUS --cut NAME=BYTES --reset NAME --garble NAME --empty NAME\n"
    "  --norange NAME --trickle NAME=BYTES (a download sent at BYTES a second) --time-offset SECONDS\n"
    "NAME is an action (\"help\") or a download path (\"tools/x.exe\"); \"*\" is every name.\n"
    "A switches file may also hold a name (\"hold NAME\"): its requests wait until the file no longer does.\n"
    "The first line on stdout is \"listening 127.0.0.1:PORT\".\n";

struct Options {
  int port = 0;
  std::string portFile, data = DEMO_CENTER_DATA, cert, key, log, switchesFile;
  std::vector<std::string> files;
  Switches switches;
};

bool ParseOptions(int argc, char** argv, Options& o) {
  const std::vector<std::string> switchKinds = {"delay", "fail", "cut", "reset", "garble", "empty", "norange",
                                                "trickle", "time-offset"};
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help") {
      std::cout << kUsage;
      exit(0);
    }
    if (arg.rfind("--", 0) != 0 || i + 1 >= argc) {
      std::cerr << "demo-center: bad argument " << arg << "\n" << kUsage;
      return false;
    }
    std::string name = arg.substr(2), value = argv[++i];
    std::string error;
    if (name == "port") {
      char* end = nullptr;
      long port = strtol(value.c_str(), &end, 10);
      if (*end || port < 0 || port > 65535) {
        std::cerr << "demo-center: bad port " << value << "\n";
        return false;
      }
      o.port = static_cast<int>(port);
    } else if (name == "port-file") o.portFile = value;
    else if (name == "data") o.data = value;
    else if (name == "files") o.files.push_back(value);
    else if (name == "cert") o.cert = value;
    else if (name == "key") o.key = value;
    else if (name == "log") o.log = value;
    else if (name == "switches") o.switchesFile = value;
    else if (std::find(switchKinds.begin(), switchKinds.end(), name) != switchKinds.end()) {
      if (!o.switches.Add(name, value, error)) {
        std::cerr << "demo-center: " << error << "\n";
        return false;
      }
    } else {
      std::cerr << "demo-center: unknown option " << arg << "\n" << kUsage;
      return false;
    }
  }
  if (o.cert.empty()) o.cert = o.data + "/pki/server.pem";
  if (o.key.empty()) o.key = o.data + "/pki/server-key.pem";
  return true;
}

// The switches in force for one request: the command line's, then the switches file's.
Switches CurrentSwitches(const Options& o) {
  Switches s = o.switches;
  std::string error;
  if (!o.switchesFile.empty() && !s.AddFile(o.switchesFile, error)) std::cerr << "demo-center: " << error << "\n";
  return s;
}

std::string QueryOf(const httplib::Request& req) {
  size_t q = req.target.find('?');
  return q == std::string::npos ? std::string() : req.target.substr(q + 1);
}

// Headers announce the whole body; the connection closes after the first `keep` bytes.
void CutReply(httplib::Response& res, const std::string& body, size_t keep) {
  res.set_content_provider(body.size(), "application/json;charset=UTF-8",
                           [body, keep](size_t offset, size_t, httplib::DataSink& sink) {
                             if (offset >= keep) return false;
                             sink.write(body.data() + offset, std::min(keep, body.size()) - offset);
                             return true;
                           });
}

// Applies hold, delay, fail and reset; true when the request is answered by them.
bool ApplyCommonSwitches(const Options& o, const Switches& s, const std::string& name, const httplib::Request& req,
                         httplib::Response& res) {
  for (Switches now = s; now.Has(now.hold, name); now = CurrentSwitches(o))
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  if (const long* ms = s.Delay(name)) std::this_thread::sleep_for(std::chrono::milliseconds(*ms));
  if (const long* status = s.Fail(name)) {
    res.status = static_cast<int>(*status);
    res.set_content(ErrorPage(res.status, req.path), "text/html;charset=utf-8");
    return true;
  }
  if (s.Has(s.reset, name)) {
    CutReply(res, std::string(64, ' '), 0);
    return true;
  }
  return false;
}

// A download path names a file below a files folder: no empty, "." or ".." segment, no backslash.
bool SafeDownloadPath(const std::string& path) {
  if (path.empty() || path.find('\\') != std::string::npos || path.find('\0') != std::string::npos) return false;
  size_t start = 0;
  while (true) {
    size_t slash = path.find('/', start);
    std::string segment = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (segment.empty() || segment == "." || segment == "..") return false;
    if (slash == std::string::npos) return true;
    start = slash + 1;
  }
}

// The file a download path names: the first of the --files folders, then the data folder's files, that has
// it; empty when none has.
std::string DownloadPath(const Options& o, const std::string& name) {
  if (!SafeDownloadPath(name)) return {};
  std::vector<std::string> folders = o.files;
  folders.push_back(o.data + "/files");
  for (const std::string& folder : folders) {
    std::error_code ignored;
    if (std::filesystem::is_regular_file(folder + "/" + name, ignored)) return folder + "/" + name;
  }
  return {};
}

void ServeAction(const Options& o, RequestLog& log, const httplib::Request& req, httplib::Response& res) {
  std::string action = req.matches[1];
  log.Write(req.method, action, QueryOf(req), req.body, req.get_header_value("Content-Type"),
            req.get_header_value("Range"));
  Switches s = CurrentSwitches(o);
  if (ApplyCommonSwitches(o, s, action, req, res)) return;
  if (s.Has(s.empty, action)) {
    res.set_content("", "application/json;charset=UTF-8");
    return;
  }
  std::string body;
  std::string base = "https://" + req.get_header_value("Host");
  auto downloadSize = [&o](const std::string& name, std::uintmax_t& bytes) {
    std::string path = DownloadPath(o, name);
    std::error_code failed;
    if (!path.empty()) bytes = std::filesystem::file_size(path, failed);
    return !path.empty() && !failed;
  };
  if (!ActionReply(o.data, action, req.params, base, s.timeOffset, downloadSize, body)) {
    res.status = 404;
    res.set_content(ErrorPage(404, req.path), "text/html;charset=utf-8");
    return;
  }
  if (s.Has(s.garble, action)) body = Garble(body);
  if (const long* keep = s.Cut(action)) return CutReply(res, body, static_cast<size_t>(*keep));
  res.set_content(body, "application/json;charset=UTF-8");
}

// A download's file, read piece by piece as the reply goes out: files of a hundred MB are never held whole.
class DownloadFile {
 public:
  explicit DownloadFile(const std::string& path) : fd_(open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    struct stat st {};
    if (fd_ >= 0 && fstat(fd_, &st) == 0 && S_ISREG(st.st_mode)) size_ = static_cast<size_t>(st.st_size);
    else Close();
  }
  ~DownloadFile() { Close(); }
  DownloadFile(const DownloadFile&) = delete;
  DownloadFile& operator=(const DownloadFile&) = delete;

  bool Open() const { return fd_ >= 0; }
  size_t Size() const { return size_; }
  // Writes the bytes from offset up to end (at most a piece of them); false when the file gives none.
  bool Send(size_t offset, size_t end, httplib::DataSink& sink) const {
    char piece[65536];
    ssize_t n = pread(fd_, piece, std::min(end - offset, sizeof piece), static_cast<off_t>(offset));
    return n > 0 && sink.write(piece, static_cast<size_t>(n));
  }

 private:
  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  int fd_;
  size_t size_ = 0;
};

void ServeDownload(const Options& o, RequestLog& log, const httplib::Request& req, httplib::Response& res) {
  std::string name = req.matches[1];
  log.Write(req.method, name, QueryOf(req), req.body, req.get_header_value("Content-Type"),
            req.get_header_value("Range"));
  Switches s = CurrentSwitches(o);
  if (ApplyCommonSwitches(o, s, name, req, res)) return;
  std::string path = DownloadPath(o, name);
  auto file = path.empty() ? nullptr : std::make_shared<DownloadFile>(path);
  if (!file || !file->Open()) {
    res.status = 404;
    res.set_content(ErrorPage(404, req.path), "text/html;charset=utf-8");
    return;
  }
  const size_t size = file->Size();
  if (size == 0) {
    res.set_content("", "application/octet-stream");
    return;
  }
  if (s.Has(s.noRange, name)) {
    // Ignores any Range: the whole file with status 200, its end marked by closing the connection.
    res.status = 200;
    res.set_content_provider("application/octet-stream", [file, size](size_t offset, httplib::DataSink& sink) {
      if (offset >= size) {
        sink.done();
        return true;
      }
      return file->Send(offset, size, sink);
    });
    return;
  }
  // The connection closes after `cut` bytes of this reply, counted from the start of the range asked for.
  size_t stop = size;
  if (const long* cut = s.Cut(name)) {
    size_t start = req.ranges.size() == 1 && req.ranges[0].first >= 0 ? static_cast<size_t>(req.ranges[0].first) : 0;
    stop = start + static_cast<size_t>(*cut);
  }
  // A trickle sends its bytes of a second, then waits out the second (while the client still listens).
  const long* trickle = s.Trickle(name);
  const bool trickling = trickle != nullptr;
  const size_t piece = trickling ? static_cast<size_t>(*trickle) : SIZE_MAX;
  res.set_content_provider(size, "application/octet-stream",
                           [file, size, stop, piece, trickling](size_t offset, size_t length, httplib::DataSink& sink) {
                             size_t end = std::min({offset + length, stop, size, offset + std::min(length, piece)});
                             if (!(offset < end && file->Send(offset, end, sink))) return false;
                             for (int tenth = 0; trickling && tenth < 10 && sink.is_writable(); tenth++)
                               std::this_thread::sleep_for(std::chrono::milliseconds(100));
                             return true;
                           });
}

}  // namespace

constexpr time_t kStallSeconds = 60;

int main(int argc, char** argv) {
  Options o;
  if (!ParseOptions(argc, argv, o)) return 2;

  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  RequestLog log;
  if (!o.log.empty() && !log.Open(o.log)) {
    std::cerr << "demo-center: cannot open the log " << o.log << "\n";
    return 1;
  }
  httplib::SSLServer server(o.cert.c_str(), o.key.c_str());
  if (!server.is_valid()) {
    std::cerr << "demo-center: cannot load the certificate " << o.cert << " and key " << o.key << "\n";
    return 1;
  }
  server.new_task_queue = [] { return new httplib::ThreadPool(32); };
  server.set_keep_alive_max_count(1);  // one request per connection, as the client makes them
  // A client stalled by a loaded machine is waited for: only the cut and reset switches end a connection early.
  server.set_read_timeout(kStallSeconds, 0);
  server.set_write_timeout(kStallSeconds, 0);
  server.set_keep_alive_timeout(kStallSeconds);
  server.Get(R"(/interfacecenter/interfacecenter!(\w+)\.action)",
             [&](const httplib::Request& req, httplib::Response& res) { ServeAction(o, log, req, res); });
  server.Post(R"(/interfacecenter/interfacecenter!(\w+)\.action)",
              [&](const httplib::Request& req, httplib::Response& res) { ServeAction(o, log, req, res); });
  server.Get(R"(/download/(.+))",
             [&](const httplib::Request& req, httplib::Response& res) { ServeDownload(o, log, req, res); });
  server.set_error_handler([](const httplib::Request& req, httplib::Response& res) {
    res.set_content(ErrorPage(res.status, req.path), "text/html;charset=utf-8");
  });

  int port = o.port;
  if (port == 0) port = server.bind_to_any_port("127.0.0.1");
  else if (!server.bind_to_port("127.0.0.1", port)) port = -1;
  if (port <= 0) {
    std::cerr << "demo-center: cannot listen on 127.0.0.1:" << o.port << "\n";
    return 1;
  }
  if (!o.portFile.empty()) {
    std::string temp = o.portFile + ".tmp";
    std::ofstream(temp) << port << "\n";
    if (rename(temp.c_str(), o.portFile.c_str()) != 0) {
      std::cerr << "demo-center: cannot write " << o.portFile << "\n";
      return 1;
    }
  }
  std::cout << "listening 127.0.0.1:" << port << std::endl;

  std::thread stopper([&] {
    int signal = 0;
    sigwait(&stopSignals, &signal);
    // stop() before listening has begun would be lost.
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    server.stop();
    // Ends at once: a connection left idle would hold the workers for the minute a stalled client gets.
    std::fflush(nullptr);
    _exit(0);
  });
  stopper.detach();
  server.listen_after_bind();
  return 0;
}
