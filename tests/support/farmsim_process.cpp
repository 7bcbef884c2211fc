/*
 * Reads the tool's listing until the control URL, which is the last line needed and the sign of a
 * good start, then leaves the rest of the output to be drained. Each control request then uses a
 * client of its own.
 */
#include "support/farmsim_process.h"

#include <httplib.h>

namespace testing_support {

FarmsimProcess::FarmsimProcess(const std::vector<std::string>& arguments)
    : tool_("tools/farmsim", arguments) {
    if (missing()) {
        failure_ = tool_.missing();
        return;
    }
    // Lines "address model MAC" (the model may hold blanks), then "control: URL".
    while (auto line = tool_.readLine()) {
        if (line->starts_with("control: ")) {
            // The prefix "control: " is 9 characters long.
            controlUrl_ = line->substr(9);
            break;
        }
        const auto first = line->find(' ');
        const auto last = line->rfind(' ');
        // In "A B C D" the blanks used are at 1 and 5, so the model is the 3 characters from 2, "B
        // C". A line with fewer than two blanks is skipped.
        if (first != std::string::npos && last > first) {
            miners_.push_back({line->substr(0, first), line->substr(first + 1, last - first - 1),
                               line->substr(last + 1)});
        }
    }
    if (controlUrl_.empty()) {
        failure_ = "farmsim did not start (are its addresses' ports 80 and 4028 free?)";
    }
    tool_.drainOutput();
}

ControlAnswer FarmsimProcess::control(const std::string& method, const std::string& path,
                                      const std::string& body) const {
    httplib::Client client(controlUrl_);
    client.set_connection_timeout(5);
    client.set_read_timeout(10);
    httplib::Request request;
    request.method = method;
    request.path = path;
    request.body = body;
    if (!body.empty()) {
        request.set_header("Content-Type", "application/json");
    }
    const auto answer = client.send(request);
    // An HTTP error status is passed on as it came; only a request without an answer gives status
    // 0.
    return answer ? ControlAnswer{answer->status, answer->body} : ControlAnswer{};
}

}  // namespace testing_support
