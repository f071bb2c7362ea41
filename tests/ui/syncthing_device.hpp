// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A real Syncthing instance for a test: its own --home, GUI/REST and sync ports on 127.0.0.1, no
// discovery, relays, NAT, usage or crash reporting, and one folder shared with one peer, all
// written into config.xml before it starts. Its process (in a group of its own) is ended when the
// object goes, whatever happened.

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>

namespace kalvor::testing {

// Output of a shell command (stderr included); the exit status in `status`.
inline std::string shell_output(const std::string& command, int* status = nullptr) {
    std::string out;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe) throw std::runtime_error("popen failed: " + command);
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    const int rc = ::pclose(pipe);
    if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return out;
}

// A TCP port on 127.0.0.1 that nothing listens on now.
inline int free_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        ::close(fd);
        throw std::runtime_error("no free port");
    }
    ::close(fd);
    return ntohs(addr.sin_port);
}

inline const char* const SHARED_FOLDER_ID = "kalvor";

class SyncthingDevice {
public:
    // Makes the keys and the device id; the configuration is written by start().
    SyncthingDevice(std::filesystem::path home, std::string name)
        : home_(std::move(home)), name_(std::move(name)), gui_port_(free_port()), sync_port_(free_port()) {
        std::filesystem::create_directories(home_);
        const std::string out =
            shell_output("syncthing generate --no-default-folder --home='" + home_.string() + "'");
        const auto at = out.find("Device ID: ");
        if (at == std::string::npos) throw std::runtime_error("syncthing generate: " + out);
        id_ = out.substr(at + 11, 63);
    }
    // A device that cannot be stopped ends the test run: nothing better can be done with it here.
    ~SyncthingDevice() { stop(); }  // NOLINT(bugprone-exception-escape)
    SyncthingDevice(const SyncthingDevice&) = delete;
    SyncthingDevice& operator=(const SyncthingDevice&) = delete;

    const std::string& id() const { return id_; }
    int sync_port() const { return sync_port_; }

    // Shares `folder` (which gets its .stfolder marker) with `peer`, and starts.
    void start(const std::filesystem::path& folder, const SyncthingDevice& peer) {
        std::filesystem::create_directories(folder / ".stfolder");
        const std::string device_options = R"( compression="metadata" introducer="false")";
        std::ofstream config(home_ / "config.xml", std::ios::trunc);
        config << "<configuration version=\"36\">\n"
               << "  <folder id=\"" << SHARED_FOLDER_ID << "\" label=\"kalvor\" path=\"" << folder.string()
               << "\" type=\"sendreceive\" rescanIntervalS=\"3600\" fsWatcherEnabled=\"true\""
               << " fsWatcherDelayS=\"1\" ignorePerms=\"false\" autoNormalize=\"true\">\n"
               << "    <filesystemType>basic</filesystemType>\n"
               << "    <device id=\"" << id_ << "\"></device>\n"
               << "    <device id=\"" << peer.id() << "\"></device>\n"
               << "    <minDiskFree unit=\"%\">0</minDiskFree>\n"
               << "    <maxConflicts>10</maxConflicts>\n"
               << "  </folder>\n"
               << "  <device id=\"" << id_ << "\" name=\"" << name_ << "\"" << device_options
               << "><address>dynamic</address></device>\n"
               << "  <device id=\"" << peer.id() << "\" name=\"peer\"" << device_options
               << "><address>tcp://127.0.0.1:" << peer.sync_port() << "</address></device>\n"
               << "  <gui enabled=\"true\" tls=\"false\"><address>127.0.0.1:" << gui_port_
               << "</address><apikey>" << api_key_ << "</apikey></gui>\n"
               << "  <options>\n"
               << "    <listenAddress>tcp://127.0.0.1:" << sync_port_ << "</listenAddress>\n"
               << "    <globalAnnounceEnabled>false</globalAnnounceEnabled>\n"
               << "    <localAnnounceEnabled>false</localAnnounceEnabled>\n"
               << "    <relaysEnabled>false</relaysEnabled>\n"
               << "    <natEnabled>false</natEnabled>\n"
               << "    <urAccepted>-1</urAccepted>\n"
               << "    <crashReportingEnabled>false</crashReportingEnabled>\n"
               << "    <autoUpgradeIntervalH>0</autoUpgradeIntervalH>\n"
               << "    <startBrowser>false</startBrowser>\n"
               << "    <reconnectionIntervalS>1</reconnectionIntervalS>\n"
               << "    <minHomeDiskFree unit=\"%\">0</minHomeDiskFree>\n"
               << "  </options>\n"
               << "</configuration>\n";
        config.close();

        const std::string log = (home_ / "syncthing.log").string();
        pid_ = ::fork();
        if (pid_ < 0) throw std::runtime_error("fork failed");
        if (pid_ == 0) {
            ::setpgid(0, 0);
            // An instance whose log cannot be written ends at once: its failures could not be read.
            if (!std::freopen(log.c_str(), "w", stdout) || !std::freopen(log.c_str(), "a", stderr))
                ::_exit(126);
            // No monitor process: the one process is the instance, and its group is ours to end.
            ::setenv("STMONITORED", "1", 1);
            const std::string home_arg = "--home=" + home_.string();
            ::execlp("syncthing", "syncthing", "serve", home_arg.c_str(), "--no-browser", "--no-restart",
                     "--no-upgrade", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::setpgid(pid_, pid_);
        for (int i = 0; i < 200 && rest("GET", "/rest/system/ping").find("pong") == std::string::npos; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }

    // One REST call; the response body.
    std::string rest(const char* method, const std::string& path) const {
        return shell_output(std::string("curl -sS -m 20 -X ") + method + " -H 'X-API-Key: " + api_key_ +
                            "' 'http://127.0.0.1:" + std::to_string(gui_port_) + path + "'");
    }
    void pause_peer(const SyncthingDevice& peer) const {
        rest("POST", "/rest/system/pause?device=" + peer.id());
    }
    void resume_peer(const SyncthingDevice& peer) const {
        rest("POST", "/rest/system/resume?device=" + peer.id());
    }
    bool connected_to(const SyncthingDevice& peer) const {
        const std::string body = rest("GET", "/rest/system/connections");
        const auto at = body.find("\"" + peer.id() + "\"");
        if (at == std::string::npos) return false;
        const auto flag = body.find("\"connected\":", at);
        return flag != std::string::npos && body.compare(flag + 12, 5, " true") == 0;
    }
    // Returns once the folder has been scanned for what changed locally.
    void scan() const { rest("POST", std::string("/rest/db/scan?folder=") + SHARED_FOLDER_ID); }
    // Idle, with nothing left to pull.
    bool idle() const {
        const std::string body = rest("GET", std::string("/rest/db/status?folder=") + SHARED_FOLDER_ID);
        return body.find("\"state\": \"idle\"") != std::string::npos &&
               body.find("\"needTotalItems\": 0") != std::string::npos;
    }

    void stop() {
        if (pid_ <= 0) return;
        rest("POST", "/rest/system/shutdown");
        for (int i = 0; i < 100; ++i) {
            if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
                ::kill(-pid_, SIGKILL);  // anything it left in its group
                pid_ = -1;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ::kill(-pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    std::filesystem::path home_;
    std::string name_;
    std::string id_;
    std::string api_key_ = "kalvor-test-key-" + std::to_string(::getpid());
    int gui_port_, sync_port_;
    pid_t pid_ = -1;
};

}  // namespace kalvor::testing
