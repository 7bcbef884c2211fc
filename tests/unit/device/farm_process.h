/*
 * Starts the simulated farm as a child process and turns what it prints into a list of miners and
 * a control port. The constructor forks, redirects the child's standard output into a pipe and
 * blocks until the listing has been read, so the miners and the port are known once it returns.
 * Control requests then go to that port over HTTP, one connection each, and the destructor stops
 * the child and waits for it.
 */
#pragma once

// A simulated farm (tools/farmsim) in its own process for the length of a test: miners on
// loopback addresses on their real ports, and its control API on 127.0.0.1.

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio.hpp>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace device_test {

struct FarmMiner {
    std::string address;
    std::string model;
    std::string mac;
};

class FarmProcess {
  public:
    // `arguments` go to the farm's command line after the script, e.g. {"--count", "2", ...};
    // "--control-port 0" is added.
    explicit FarmProcess(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(),
                         {"node", std::string(VETRA_SOURCE_DIR) + "/tools/farmsim"});
        arguments.insert(arguments.end(), {"--control-port", "0"});
        int out[2];
        if (::pipe(out) != 0) {
            throw std::runtime_error("pipe failed");
        }
        // The pointers lead into the strings of `arguments`, which must not change from here on.
        // The array is built before the fork so that the child has only system calls left to make.
        std::vector<char*> argv;
        for (auto& argument : arguments) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        pid_ = ::fork();
        if (pid_ == 0) {
            // The farm ends with the test process, also when a test crashes.
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            ::dup2(out[1], STDOUT_FILENO);
            ::close(out[0]);
            ::close(out[1]);
            ::execvp("node", argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        if (pid_ < 0) {
            ::close(out[0]);
            throw std::runtime_error("cannot start node");
        }
        // The parent has closed its write end by now, so the stream reaches end of file when the
        // child exits, for instance with 127 because node was not found. With that end still open,
        // reading the listing would block forever.
        output_ = ::fdopen(out[0], "r");
        readListing();
    }

    // Waiting after the signal reaps the child, so that no zombie is left and the farm is gone
    // before the next test begins.
    ~FarmProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
        if (output_ != nullptr) {
            std::fclose(output_);
        }
    }

    FarmProcess(const FarmProcess&) = delete;
    FarmProcess& operator=(const FarmProcess&) = delete;

    const std::vector<FarmMiner>& miners() const { return miners_; }

    // A control request ("PATCH", "/miners/1", JSON body); returns the HTTP status.
    int control(const std::string& method, const std::string& path, const std::string& body) {
        // The three digits at offset 9 are the status; a reply too short to hold them gives 0.
        const auto reply = exchange(method, path, body);
        // "HTTP/1.1 200 OK"
        return reply.size() > 12 ? std::stoi(reply.substr(9, 3)) : 0;
    }

    // The body of a control GET ("/miners/1/requests").
    std::string controlBody(const std::string& path) {
        const auto reply = exchange("GET", path, "");
        const auto end = reply.find("\r\n\r\n");
        return end == std::string::npos ? std::string() : reply.substr(end + 4);
    }

  private:
    std::string exchange(const std::string& method, const std::string& path,
                         const std::string& body) {
        namespace asio = boost::asio;
        asio::io_context context;
        asio::ip::tcp::socket socket(context);
        socket.connect({asio::ip::make_address("127.0.0.1"), controlPort_});
        const std::string request =
            method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
            "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
            "\r\nConnection: close\r\n\r\n" + body;
        asio::write(socket, asio::buffer(request));
        std::string reply;
        boost::system::error_code ignored;
        // The request asks for "Connection: close", so reading until the connection ends yields
        // the whole reply. That end arrives as an error code, which is why the code is not looked
        // at.
        asio::read(socket, asio::dynamic_buffer(reply), ignored);
        return reply;
    }

    void readListing() {
        char line[512];
        while (std::fgets(line, sizeof line, output_) != nullptr) {
            std::string text(line);
            while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
                text.pop_back();
            }
            if (text.starts_with("control: ")) {
                controlPort_ =
                    static_cast<unsigned short>(std::stoi(text.substr(text.rfind(':') + 1)));
                return;
            }
            // "address model words... MAC"
            const auto first = text.find(' ');
            const auto last = text.rfind(' ');
            if (first != std::string::npos && last > first) {
                miners_.push_back({text.substr(0, first), text.substr(first + 1, last - first - 1),
                                   text.substr(last + 1)});
            }
        }
        throw std::runtime_error("farmsim did not start");
    }

    pid_t pid_ = -1;
    std::FILE* output_ = nullptr;
    unsigned short controlPort_ = 0;
    std::vector<FarmMiner> miners_;
};

}  // namespace device_test
