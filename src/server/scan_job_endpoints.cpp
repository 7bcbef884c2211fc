// Scans as jobs: start one, watch its progress and the miners found so far, cancel it.

#include <charconv>
#include <unordered_set>

#include "database/connector.h"
#include "logger/stdout.h"
#include "scanner/ip_range.h"
#include "server/endpoints.h"
#include "server/request_body.h"
#include "server/scan_job.h"

namespace server {
namespace {

void answerScanMessage(Exchange& exchange, int status, const std::string& message) {
    exchange.setStatus(status);
    renderJSON(exchange, Json{{"message", message}});
}

std::size_t sinceOf(const Request& request) {
    const auto text = request.parameter("since").value_or("0");
    std::size_t since = 0;
    std::from_chars(text.data(), text.data() + text.size(), since);
    return since;
}

}  // namespace

void Endpoints::startScan(Exchange& exchange) {
    BodyReader body(exchange.request.body);
    std::vector<scanner::IPRangeFormat> items;
    for (const auto& item : body.root().objects("ips")) {
        items.push_back({item.text("type"), item.text("value")});
    }
    if (body.error()) {
        answerScanMessage(exchange, 400, "the scan request is not valid JSON");
        return;
    }
    if (items.empty()) {
        answerScanMessage(exchange, 400, "the scan names no addresses");
        return;
    }
    for (const auto& item : items) {
        if (auto problem = scanner::itemProblem(item)) {
            answerScanMessage(exchange, 400, *problem);
            return;
        }
    }
    if (const auto total = scanner::addressCount(items); total > scanner::kMaxAddressesPerItem) {
        answerScanMessage(exchange, 400,
                          "the scan names " + std::to_string(total) + " addresses; at most " +
                              std::to_string(scanner::kMaxAddressesPerItem) +
                              " (a /16) can be scanned at once");
        return;
    }
    if (scanning_->exchange(true)) {
        answerScanMessage(exchange, 409,
                          "a scan is already running; try again when it has finished");
        return;
    }
    std::unordered_set<std::string> managed;
    for (const auto& device : deps_.store->GetDevices()) {
        managed.insert(device.IP);
    }
    logger::Println(common::Sprint("scan job: ", scanner::addressCount(items), " addresses"));
    auto job = std::make_shared<ScanJob>(
        ++lastJobId_, scanner::expandAddresses(items, scanner::kMaxAddressesPerItem),
        std::move(managed), *deps_.scanner, *deps_.devices, *deps_.cloud, scanning_, deps_.scanJob);
    {
        std::lock_guard lock(jobMu_);
        job_ = job;
    }
    job->start(deps_.loop);
    renderJSON(exchange, Json{{"result", job->progress(0)}});
}

std::shared_ptr<ScanJob> Endpoints::lastScanJob(Exchange& exchange) {
    std::shared_ptr<ScanJob> job;
    {
        std::lock_guard lock(jobMu_);
        job = job_;
    }
    if (!job) {
        answerScanMessage(exchange, 404, "no scan has been started");
    }
    return job;
}

void Endpoints::scanProgress(Exchange& exchange) {
    const auto job = lastScanJob(exchange);
    if (!job) {
        return;
    }
    renderJSON(exchange, Json{{"result", job->progress(sinceOf(exchange.request))}});
}

void Endpoints::cancelScan(Exchange& exchange) {
    const auto job = lastScanJob(exchange);
    if (!job) {
        return;
    }
    job->cancel();
    renderJSON(exchange, Json{{"result", job->progress(sinceOf(exchange.request))}});
}

}  // namespace server
