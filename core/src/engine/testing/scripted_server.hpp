// For C++ tests: the scripted provider server (scripts/provider-server.mjs) in a child process,
// with its control endpoints. It stops when this object goes, because its standard input closes.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>

#include <curl/curl.h>
#include <nlohmann/json.hpp>

// Handed to posix_spawnp below, so node starts with the test's own environment.
extern char** environ;

namespace norvex::testing {

class ScriptedServer {
 public:
  // Returns only once the child has written its first output line, a JSON object from which both
  // ports are read.
  ScriptedServer() {
    const std::filesystem::path script =
        std::filesystem::path(NORVEX_SOURCE_DIR) / "scripts/provider-server.mjs";
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    // The child must not hold the write end of its own standard input, or closing stdin_ here
    // would never reach it as end of file.
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string path = script.lexically_normal().string();
    char* argv[] = {const_cast<char*>("node"), path.data(), nullptr};
    if (posix_spawnp(&pid_, "node", &actions, nullptr, argv, environ) != 0) {
      throw std::runtime_error("cannot start node");
    }
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    // With this copy open, the read loop below would wait forever if node died before writing.
    close(out[1]);
    stdin_ = in[1];
    std::string line;
    // Read byte by byte up to the newline. If node exits without output, the loop ends at end of
    // file and parsing the empty line throws.
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
    close(out[0]);
    auto hello = nlohmann::json::parse(line);
    port_ = hello.at("port").get<int>();
    silent_port_ = hello.at("silentPort").get<int>();
  }

  ~ScriptedServer() {
    close(stdin_);
    // The child gets about two seconds (200 waits of 10 ms) to leave by itself; after that it is
    // killed, and the blocking waitpid reaps it so no zombie remains.
    for (int i = 0; i < 200; ++i) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }

  int silent_port() const { return silent_port_; }
  std::string base(const std::string& id) const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/" + id;
  }

  // Registers a scenario; the answer is its id.
  std::string add(const nlohmann::json& scenario) {
    return nlohmann::json::parse(control("/__control/scenarios", scenario.dump())).at("id");
  }

  nlohmann::json requests(const std::string& id) {
    return nlohmann::json::parse(control("/__control/requests?scenario=" + id, std::nullopt));
  }

 private:
  std::string control(const std::string& path, const std::optional<std::string>& body) {
    CURL* curl = curl_easy_init();
    std::string url = "http://127.0.0.1:" + std::to_string(port_) + path, answer;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // Keeps a proxy set in the environment from catching these loopback requests.
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    // Setting a body turns the request into a POST; with nullopt it stays a GET.
    if (body) curl_easy_setopt(curl, CURLOPT_COPYPOSTFIELDS, body->c_str());
    // curl_easy_setopt is variadic, so the unary plus is needed to turn the lambda into a plain
    // function pointer. Returning fewer bytes than were delivered would make curl abort the
    // transfer.
    curl_easy_setopt(
        curl, CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t count, void* out) {
          static_cast<std::string*>(out)->append(data, size * count);
          return size * count;
        });
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
    CURLcode rc = curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    if (rc != CURLE_OK) throw std::runtime_error("scripted server control request failed");
    return answer;
  }

  pid_t pid_ = 0;
  int stdin_ = -1;
  int port_ = 0;
  int silent_port_ = 0;
};

}  // namespace norvex::testing
