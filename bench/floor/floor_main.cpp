// The floor: the least a managing client can do for a farm of stock miners, to measure the
// agent against. One thread, one epoll set, and per miner per period the same exchanges the
// agent makes: "stats", "version" and "pools" on the miner API (a connection each), the network
// page and the two logs behind Digest on one kept-alive connection, then one publish frame of
// the agent's payload size on a TLS WebSocket link to the cloud. Nothing is decoded.
//
//   bench_floor --devices FILE --cloud wss://HOST:PORT/PATH --ca-file PEM --channel NAME
//               [--payload-bytes 5000] [--period-ms 5000] [--api-port 4028] [--web-port 80]
//               [--user root] [--password root]
//
// FILE holds one miner a line: its IPv4 address and its device token for the cloud. Runs until
// SIGTERM or SIGINT; prints "links up" once every link is connected, then a line of counters
// every period (collections, publications, failures, missed periods).

#include <arpa/inet.h>
#include <openssl/ssl.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cloud_link.h"
#include "miner_exchanges.h"

namespace {

using namespace floorclient;

volatile bool stopping = false;

struct Counters {
    std::uint64_t collections = 0;
    std::uint64_t publications = 0;
    std::uint64_t failures = 0;
    std::uint64_t missed = 0;
};

const std::vector<std::string> kCommands = {R"({"command":"stats"})", R"({"command":"version"})",
                                            R"({"command":"pools"})"};
const std::vector<std::string> kPages = {
    "/cgi-bin/get_network_info.cgi", "/cgi-bin/get_kernel_log.cgi", "/cgi-bin/get_system_log.cgi"};

sockaddr_in addressOf(const std::string& ip, int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    inet_pton(AF_INET, ip.c_str(), &address.sin_addr);
    return address;
}

struct Settings {
    std::map<std::string, std::string> values{{"--payload-bytes", "5000"}, {"--period-ms", "5000"},
                                              {"--api-port", "4028"},      {"--web-port", "80"},
                                              {"--user", "root"},          {"--password", "root"}};
    const std::string& operator[](const std::string& name) const { return values.at(name); }
    long number(const std::string& name) const { return std::stol(values.at(name)); }
};

class Miner {
  public:
    Miner(EventLoop& loop, const Settings& settings, const CloudTarget& cloud,
          const std::string& ip, std::string token, Counters& counters)
        : counters_(counters),
          api_(addressOf(ip, static_cast<int>(settings.number("--api-port")))),
          exchanges_{ApiExchange(loop), ApiExchange(loop), ApiExchange(loop)},
          web_(loop, addressOf(ip, static_cast<int>(settings.number("--web-port"))),
               settings["--user"], settings["--password"]),
          link_(loop, cloud, std::move(token), settings["--channel"]),
          payloadBytes_(static_cast<std::size_t>(settings.number("--payload-bytes"))) {}

    CloudLink& link() { return link_; }

    // A collection still under way is a missed period; one under way for two periods is given
    // up (the miner went silent) and counts as failed.
    void collect(Clock::duration period) {
        if (pending_ > 0) {
            ++counters_.missed;
            if (Clock::now() - started_ < 2 * period) {
                return;
            }
            for (auto& exchange : exchanges_) {
                exchange.abort();
            }
            web_.abort();
            ++counters_.failures;
        }
        started_ = Clock::now();
        pending_ = 4;
        ok_ = true;
        const auto done = [this](bool ok) { partDone(ok); };
        for (std::size_t i = 0; i < kCommands.size(); ++i) {
            exchanges_[i].start(api_, kCommands[i], done);
        }
        web_.fetch(kPages, done);
    }

  private:
    void partDone(bool ok) {
        ok_ = ok_ && ok;
        if (--pending_ > 0) {
            return;
        }
        ++counters_.collections;
        counters_.failures += ok_ ? 0 : 1;
        if (link_.publish(payloadBytes_)) {
            ++counters_.publications;
        }
    }

    Counters& counters_;
    sockaddr_in api_;
    ApiExchange exchanges_[3];
    WebSession web_;
    CloudLink link_;
    std::size_t payloadBytes_;
    int pending_ = 0;
    bool ok_ = true;
    Clock::time_point started_;
};

bool parseCloud(const std::string& url, CloudTarget& target) {
    const std::string scheme = "wss://";
    if (url.rfind(scheme, 0) != 0) {
        return false;
    }
    const auto rest = url.substr(scheme.size());
    const auto slash = rest.find('/');
    const auto hostPort = rest.substr(0, slash);
    const auto colon = hostPort.rfind(':');
    if (colon == std::string::npos) {
        return false;
    }
    target.host = hostPort.substr(0, colon);
    target.path = slash == std::string::npos ? "/" : rest.substr(slash);
    target.address = addressOf(target.host, std::stoi(hostPort.substr(colon + 1)));
    return true;
}

void schedule(EventLoop& loop, Miner& miner, Clock::time_point when, Clock::duration period) {
    loop.at(when, [&loop, &miner, when, period] {
        if (!stopping) {
            miner.collect(period);
            schedule(loop, miner, when + period, period);
        }
    });
}

}  // namespace

int main(int argc, char** argv) {
    Settings settings;
    for (int i = 1; i + 1 < argc; i += 2) {
        settings.values[argv[i]] = argv[i + 1];
    }
    for (const char* required : {"--devices", "--cloud", "--ca-file", "--channel"}) {
        if (!settings.values.contains(required)) {
            std::fprintf(stderr, "bench_floor: %s is required (see the source's header)\n",
                         required);
            return 2;
        }
    }
    CloudTarget cloud;
    if (!parseCloud(settings["--cloud"], cloud)) {
        std::fprintf(stderr, "bench_floor: --cloud must be wss://ADDRESS:PORT/PATH\n");
        return 2;
    }
    cloud.tls = SSL_CTX_new(TLS_client_method());
    if (SSL_CTX_load_verify_locations(cloud.tls, settings["--ca-file"].c_str(), nullptr) != 1) {
        std::fprintf(stderr, "bench_floor: cannot load %s\n", settings["--ca-file"].c_str());
        return 2;
    }
    std::signal(SIGTERM, [](int) { stopping = true; });
    std::signal(SIGINT, [](int) { stopping = true; });
    std::signal(SIGPIPE, SIG_IGN);

    EventLoop loop;
    Counters counters;
    std::vector<std::unique_ptr<Miner>> miners;
    std::ifstream devices(settings["--devices"]);
    std::string ip;
    std::string token;
    while (devices >> ip >> token) {
        miners.push_back(std::make_unique<Miner>(loop, settings, cloud, ip, token, counters));
        miners.back()->link().open();
    }
    if (miners.empty()) {
        std::fprintf(stderr, "bench_floor: no miners in %s\n", settings["--devices"].c_str());
        return 2;
    }

    // The links first; the collections start once they are up (or after 30 s), spread over
    // the period as the agent's are.
    const auto period = std::chrono::milliseconds(settings.number("--period-ms"));
    const auto started = Clock::now();
    std::function<void()> waitForLinks = [&] {
        std::size_t up = 0;
        std::size_t failed = 0;
        for (const auto& miner : miners) {
            up += miner->link().ready() ? 1 : 0;
            failed += miner->link().failed() ? 1 : 0;
        }
        if (up + failed < miners.size() && Clock::now() - started < std::chrono::seconds(30)) {
            loop.at(Clock::now() + std::chrono::milliseconds(100), waitForLinks);
            return;
        }
        std::printf("links up %zu of %zu (%zu failed)\n", up, miners.size(), failed);
        std::fflush(stdout);
        const auto first = Clock::now();
        for (std::size_t i = 0; i < miners.size(); ++i) {
            schedule(loop, *miners[i], first + period * i / miners.size(), period);
        }
    };
    loop.at(Clock::now(), waitForLinks);
    std::function<void()> report = [&] {
        std::printf("collections %llu publications %llu failures %llu missed %llu\n",
                    static_cast<unsigned long long>(counters.collections),
                    static_cast<unsigned long long>(counters.publications),
                    static_cast<unsigned long long>(counters.failures),
                    static_cast<unsigned long long>(counters.missed));
        std::fflush(stdout);
        loop.at(Clock::now() + period, report);
    };
    loop.at(Clock::now() + period, report);
    loop.run(stopping);
    report();
    miners.clear();
    SSL_CTX_free(cloud.tls);
    return 0;
}
